/*
 * Links a stack's open pull requests on GitHub, merges one of them, and answers small questions
 * about a branch's tip. Linking looks up one pull request per branch through openPullRequest and
 * passes the numbers on in stack order.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Stacks/BranchOperations.h"

namespace corvanta {

namespace {

// The branch's first open pull request in the listing's order; none when the listing fails.
std::optional<std::int64_t> openPullRequest(const GitHubClient& github, const std::string& repositoryPath,
                                            const std::string& branch) {
    // Being offline, a call that throws and a failed exit all end as no pull request, so one
    // branch cannot stop the linking of the others.
    if (!github.isOnline())
        return std::nullopt;
    ProcessResult listing;
    try {
        listing = github.gh(
            GitHubClient::listArguments(GitHubClient::ListScope::branch(branch), GitHubClient::listLimit),
            repositoryPath, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!listing.succeeded())
        return std::nullopt;
    for (const auto& summary : GitHubClient::summaries(listing.standardOutput, {}, true))
        if (summary.state == "OPEN")
            return summary.number;
    return std::nullopt;
}

} // namespace

void BranchOperations::linkStack(const Worktree& worktree) const {
    auto stack = stacks().stack(worktree);
    if (!stack.isStacked())
        return;
    if (stack.stackingBlocker)
        throw SessionServiceError(*stack.stackingBlocker);
    std::vector<std::int64_t> numbers;
    // Branches without an open pull request leave no gap: if a has 11, b none and c 13, then 11
    // and 13 are linked.
    for (const auto& branch : stack.branches)
        if (auto number = openPullRequest(github, worktree.repositoryPath, branch))
            numbers.push_back(*number);
    if (numbers.size() < 2)
        return;
    github.linkStack(worktree.path, numbers);
}

GitHubClient::MergeResult BranchOperations::mergeStack(const Worktree& worktree, std::int64_t number) const {
    // Called for its exception alone: a stack with a blocker never reaches the merge.
    stackWithoutBlocker(worktree);
    return github.merge(worktree.repositoryPath, number, true);
}

bool BranchOperations::isTipSigned(const Worktree& worktree) const {
    return git.isCommitSigned(worktree.path, worktree.branch);
}

// Looks up the branch by name rather than HEAD, so the answer holds while the worktree has another
// branch checked out.
std::optional<std::string> BranchOperations::tipCommit(const Worktree& worktree) const {
    return git.commitHash(worktree.branch, worktree.path);
}

std::optional<std::string> BranchOperations::currentBranch(const std::string& worktreePath) const {
    return git.currentBranch(worktreePath);
}

} // namespace corvanta
