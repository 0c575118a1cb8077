#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

void PullRequestsModel::reverifyBranchFacts(const std::vector<WorktreeItem>&) {
    // The tab reads no branch facts yet, so none can have gone stale.
}

std::optional<Worktree> PullRequestsModel::worktree(const std::optional<std::string>& on) const {
    auto item = branchItem();
    if (!item)
        return std::nullopt;
    if (!on || on->empty() || *on == item->worktree.branch)
        return item->worktree;
    auto pointed = item->worktree;
    pointed.branch = *on;
    pointed.isHostDirectory = false;
    return pointed;
}

QCoro::Task<> PullRequestsModel::refreshWorktreeFacts(Worktree worktree) {
    // Of the facts only the last step is read yet: the composer's prefill from the branch's commits.
    auto self = shared_from_this();
    auto prefilling = self->prefillFromSingleCommit(std::move(worktree));
    co_await prefilling;
}

} // namespace corvanta
