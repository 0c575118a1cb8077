#include "CorvantaData/Feedback/FeedbackStart.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaDomain/Kit/UserInfoRedaction.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <filesystem>

namespace corvanta {

std::string FeedbackStart::defaultBranchName(const std::string& baseRef) {
    for (std::string_view prefix : {"refs/remotes/origin/", "refs/heads/", "origin/"})
        if (baseRef.starts_with(prefix))
            return baseRef.substr(prefix.size());
    return baseRef;
}

std::string FeedbackStart::warmUp(const PullRequestAutomation& record) const {
    try {
        // The reads below take a refused configuration for "no pull request" or "no worktree": the
        // refusal is the outcome.
        git.requireRunnable(record.repositoryPath);
        if (record.localWorktreePath)
            git.requireRunnable(*record.localWorktreePath);
        const auto found = summary(record);
        if (!found)
            return {};
        const Repository repository{std::filesystem::path(record.repositoryPath).filename().string(),
                                    record.repositoryPath, std::nullopt};
        std::optional<Worktree> worktree;
        for (const auto& each : git.worktrees(repository))
            if (each.branch == found->headBranch &&
                (!record.localWorktreePath || each.path == *record.localWorktreePath)) {
                worktree = each;
                break;
            }
        if (!worktree)
            return {};
        git.requireRunnable(worktree->path);
        // Commits on the default branch are not the loop's to push; its signer is not asked.
        const auto baseRef = git.defaultBaseRef(repository);
        if (!baseRef || defaultBranchName(*baseRef) == worktree->branch)
            return {};
        git.warmSigning(worktree->path);
        return checkedText;
    } catch (const std::exception& error) {
        // Signer and git output is outside text: kept valid and free of credentials.
        return warmUpFailedText + redactingUserInfo(utf8::sanitized(error.what()));
    }
}

void FeedbackStart::startFeedbackLoop(const PullRequestAutomation& record) const {
    const auto current = records.currentFeedback(record);
    if (current.isLoopRunning() || (current.collection && current.collection->isPending))
        return;
    std::string outcome;
    if (AppSettings::requiresSignedCommits(*defaults)) {
        records.updateFeedback(current, [](PullRequestAutomation& stored) { stored.pending = checkingText; });
        outcome = warmUp(current);
    }
    records.updateFeedback(current, [&](PullRequestAutomation& stored) {
        stored.startLoop();
        stored.lastResult = outcome;
    });
}

} // namespace corvanta
