#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

// The tab's own item, and the reload and composer prefill that the stack and the branch facts call.
// Until the listing reload is in place, this reload only re-reads the facts (or runs the prefill) and
// the prefill leaves the composer as it is.

namespace corvanta {

std::optional<WorktreeItem> PullRequestsModel::branchItem() const {
    auto first = [&](auto matches) -> std::optional<WorktreeItem> {
        auto found = std::find_if(items_.begin(), items_.end(), matches);
        if (found == items_.end())
            return std::nullopt;
        return *found;
    };
    if (worktreePath_)
        if (auto item = first(
                [&](const WorktreeItem& candidate) { return candidate.worktree.path == *worktreePath_; }))
            return item;
    if (branch_)
        if (auto item =
                first([&](const WorktreeItem& candidate) { return candidate.worktree.branch == *branch_; }))
            return item;
    if (currentBranch_)
        return first(
            [&](const WorktreeItem& candidate) { return candidate.worktree.branch == *currentBranch_; });
    return std::nullopt;
}

QCoro::Task<> PullRequestsModel::reload(bool, bool refreshingFacts) {
    auto self = shared_from_this();
    auto item = self->branchItem();
    if (!item)
        co_return;
    if (refreshingFacts) {
        auto refreshing = self->refreshWorktreeFacts(item->worktree);
        co_await refreshing;
    } else {
        auto prefilling = self->prefillFromSingleCommit(item->worktree);
        co_await prefilling;
    }
}

QCoro::Task<> PullRequestsModel::prefillFromSingleCommit(Worktree) {
    co_return;
}

} // namespace corvanta
