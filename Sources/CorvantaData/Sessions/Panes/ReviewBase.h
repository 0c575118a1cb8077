#pragma once

#include "CorvantaData/Stacks/Stacks.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The ref a worktree's changes are reviewed against: its open pull request's base, else the branch
// below it in its stack, else the repository's default base.
struct ReviewBase {
    // The pull requests of the worktree's branch as the pull-request store's branch listing gives
    // them (stored while fresh, else refetched); none when the refetch failed.
    using BranchPullRequests = std::function<std::optional<std::vector<PullRequestSummary>>(const Worktree&)>;

    BranchPullRequests pullRequests;
    Stacks stacks;

    std::optional<std::string> reviewBase(const Worktree& worktree) const;
    std::optional<std::string> stackReviewBase(const Worktree& worktree) const;

    // The pure rules over what was read.
    static std::optional<std::string>
    openPullRequestBase(const std::vector<PullRequestSummary>& pullRequests);
    static std::optional<std::string> stackBase(const BranchStack& stack,
                                                const std::optional<std::string>& baseRef);
};

} // namespace corvanta
