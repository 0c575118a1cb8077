/*
 * Supplies the commits of a branch and the texts drafted from them. commitMessages and commitCount
 * both pass their range through resolvedSpan, so they always speak of the same commits. The
 * drafting methods hand their material to the summariser and return its answer as it comes.
 */
#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Stacks/BranchOperations.h"

namespace corvanta {

std::optional<std::string> BranchOperations::resolvedSpan(const Worktree& worktree,
                                                          const std::optional<std::string>& range) const {
    static const std::string fromDefault = "origin/HEAD..";
    auto text = range.value_or(fromDefault + "HEAD");
    // A range with any other start was chosen by the caller and is passed on untouched, without a
    // merge base being looked for.
    if (!text.starts_with(fromDefault))
        return text;
    // For origin/HEAD..feature the tip is feature; if the merge base is abc123, the result is
    // abc123..feature.
    auto tip = text.substr(fromDefault.size());
    const auto& path = worktree.path;
    auto found = git.mergeBase("origin/HEAD", tip, path);
    // Where git knows no default branch, main is tried as the name in both lookups below.
    auto name = defaultBranchName(Repository{worktree.repositoryName, worktree.repositoryPath, std::nullopt})
                    .value_or("main");
    // Without origin's HEAD, origin's default branch, then the local one.
    if (!found)
        found = git.mergeBase("origin/" + name, tip, path);
    if (!found)
        found = git.mergeBase(name, tip, path);
    if (!found)
        return std::nullopt;
    return *found + ".." + tip;
}

std::vector<std::string> BranchOperations::commitMessages(const Worktree& worktree,
                                                          const std::optional<std::string>& range) const {
    auto span = resolvedSpan(worktree, range);
    if (!span)
        return {};
    return git.commitMessages(worktree.path, *span);
}

std::int64_t BranchOperations::commitCount(const Worktree& worktree,
                                           const std::optional<std::string>& range) const {
    auto span = resolvedSpan(worktree, range);
    if (!span)
        return 0;
    // An unknown count becomes 0 here, just like a missing span, so callers cannot tell either
    // from an empty range.
    return git.commitCount(worktree.path, *span).value_or(0);
}

std::optional<FoundationModelClient::PullRequestDescription>
BranchOperations::draftPullRequestDescription(const std::vector<std::string>& commits,
                                              const std::string& branch) const {
    return summariser.pullRequestDescription(commits, branch);
}

std::optional<std::string>
BranchOperations::fillPullRequestTemplate(const std::vector<std::string>& commits,
                                          const std::string& pullRequestTemplate) const {
    return summariser.filledTemplate(commits, pullRequestTemplate);
}

std::optional<std::string> BranchOperations::draftCommitMessage(const std::string& worktreePath) const {
    std::string diff;
    try {
        diff = git.uncommittedDiff(worktreePath, false, "HEAD");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // An unreadable diff and an empty one both give none, and the summariser is not asked.
    if (diff.empty())
        return std::nullopt;
    return summariser.commitMessage(diff);
}

std::optional<std::string> BranchOperations::defaultEffort(AgentKind kind) {
    switch (kind) {
    case AgentKind::claudeCode:
        return ClaudeCodeRunner().defaultEffort();
    case AgentKind::codexCLI:
        return CodexRunner().defaultEffort();
    }
    // Reached only by a value outside the listed kinds, since both cases return.
    return std::nullopt;
}

} // namespace corvanta
