#include "CorvantaData/LocalReviews/LocalReviewOperations.h"

#include <exception>

namespace corvanta {

std::optional<PullRequestSummary>
LocalReviewOperations::localAutofixSummary(const PullRequestAutomation& automation) const {
    if (!automation.localWorktreePath)
        return std::nullopt;
    const auto& worktreePath = *automation.localWorktreePath;
    std::optional<std::string> branch, head;
    try {
        branch = git.currentBranch(worktreePath);
        if (branch)
            head = git.commitHash("HEAD", worktreePath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!branch || !head)
        return std::nullopt;
    PullRequestSummary summary;
    summary.number = 0;
    summary.title = "Local review";
    summary.url = automation.url;
    summary.headBranch = *branch;
    summary.state = "OPEN";
    // A round under way is judged against the head it started from, not where the worktree is now.
    summary.headCommit = automation.attempt ? automation.attempt->head : *head;
    return summary;
}

} // namespace corvanta
