/*
 * Reads through the injected listing and `stacks`, then hands what was read to two static rules
 * that do no reading themselves. A source without an answer falls through to the next.
 */
#include "CorvantaData/Sessions/Panes/ReviewBase.h"

#include <algorithm>

namespace corvanta {

std::optional<std::string>
ReviewBase::openPullRequestBase(const std::vector<PullRequestSummary>& pullRequests) {
    // Just the first open entry counts; if its base is empty, later ones are not tried.
    auto open =
        std::find_if(pullRequests.begin(), pullRequests.end(),
                     [](const PullRequestSummary& pullRequest) { return pullRequest.state == "OPEN"; });
    if (open == pullRequests.end() || open->baseBranch.empty())
        return std::nullopt;
    return "origin/" + open->baseBranch;
}

std::optional<std::string> ReviewBase::stackBase(const BranchStack& stack,
                                                 const std::optional<std::string>& baseRef) {
    auto below = stack.parent(stack.checkedOut);
    // A parent that is the stack's own base does not count: with main, a, b stacked in that order,
    // b gives refs/heads/a and a gives `baseRef`.
    if (below && (!stack.base || *below != *stack.base))
        return "refs/heads/" + *below;
    return baseRef;
}

std::optional<std::string> ReviewBase::reviewBase(const Worktree& worktree) const {
    if (pullRequests) {
        if (auto listed = pullRequests(worktree))
            if (auto base = openPullRequestBase(*listed))
                return base;
    }
    return stackReviewBase(worktree);
}

std::optional<std::string> ReviewBase::stackReviewBase(const Worktree& worktree) const {
    auto reading = stacks.stackReading(worktree);
    return stackBase(stacks.stack(reading), reading.baseRef);
}

} // namespace corvanta
