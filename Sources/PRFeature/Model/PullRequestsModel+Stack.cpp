#include "PRFeature/Model/PullRequestsModel.h"
#include "TerminalUI/Kit/BackgroundCall.h"

namespace corvanta {

void PullRequestsModel::wireStack(const SessionService& sessionService) {
    auto service = std::make_shared<const SessionService>(sessionService);
    modifyStacking([&](StackWork& work) {
        work.facts = [service](Worktree worktree) {
            return offMainThread([service, worktree = std::move(worktree)] {
                return service->branchOperations().stacks().stackFacts(worktree);
            });
        };
        work.restack = [service](Worktree worktree, std::set<std::string> busyWorktrees) {
            return offMainThread([service, worktree = std::move(worktree), busy = std::move(busyWorktrees)] {
                return service->branchOperations().restack(worktree, busy);
            });
        };
        work.push = [service](Worktree worktree) {
            return offMainThread([service, worktree = std::move(worktree)] {
                return service->branchOperations().pushStack(worktree);
            });
        };
    });
}

std::optional<std::string> PullRequestsModel::listedRange() const {
    auto listed = listedBranch();
    if (!listed)
        return std::nullopt;
    std::string from = "origin/HEAD";
    // The bottom branch has its base as parent: its range starts at origin too.
    if (stacking_.stack.isStacked()) {
        if (auto parent = stacking_.stack.parent(*listed); parent && parent != stacking_.stack.base)
            from = *parent;
    }
    return from + ".." + *listed;
}

void PullRequestsModel::prefetchStack() {
    // No stack is loaded yet, so there are no other branches to warm.
}

} // namespace corvanta
