/*
 * Cleans up merged worktrees and deletes whole repositories, doing the work off the main thread
 * and reporting failures to the error log. deletingPaths_ holds a path from before the work starts
 * until it has failed, been refused or been followed by a refresh, so each way out after marking
 * must also unmark. A removal that succeeds drops an affected selection and reads the groups
 * again.
 */
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Model/RowActionOutcome.h"

#include <algorithm>

namespace corvanta {

// The remote's copy of the default branch is the base: "main" gives "origin/main". None when the
// row's group or its default branch is unknown.
std::optional<std::string> DashboardModel::baseRef(const WorktreeItem& item) const {
    auto group = groupHolding(groups_, item);
    if (!group || !group->defaultBranch)
        return std::nullopt;
    return "origin/" + *group->defaultBranch;
}

// Only a main checkout can be off its branch, and it is known by its path being the repository's
// own; other worktrees give false.
bool DashboardModel::isOffDefaultBranch(const WorktreeItem& item) const {
    if (item.worktree.path != item.worktree.repositoryPath)
        return false;
    auto group = groupHolding(groups_, item);
    return group && group->defaultBranch && item.worktree.branch != *group->defaultBranch;
}

QCoro::Task<std::optional<CleanupRefusal>> DashboardModel::cleanUp(WorktreeItem item) {
    auto* log = environment_.errorLog;
    // The main checkout is never removed: it goes back to the default branch instead.
    if (item.worktree.path == item.worktree.repositoryPath) {
        auto call = offMain(catchingFailure([service = service_, worktree = item.worktree] {
            return service.branchOperations().cleanUpAfterMerge(worktree, worktree.branch);
        }));
        auto outcome = co_await call;
        if (outcome.failure) {
            log->report(*outcome.failure);
        } else {
            // The clean-up can partly succeed, so its value carries notes and failures of its own
            // beside the failure caught above.
            for (const auto& note : outcome.value->notes)
                log->note(note);
            for (const auto& failure : outcome.value->failures)
                log->report(failure);
        }
        auto refreshing = refresh(std::nullopt, true);
        co_await refreshing;
        co_return std::nullopt;
    }

    auto base = baseRef(item);
    if (!base) {
        log->report("Cannot tell whether " + item.worktree.branch +
                    " is merged: the repository has no default branch");
        co_return CleanupRefusal::unmerged;
    }
    const auto path = item.worktree.path;
    auto marked = deletingPaths_;
    marked.insert(path);
    setDeletingPaths(std::move(marked));
    // Starts from the set as it is now, not from the copy made before the wait: another deletion
    // may have marked its path meanwhile.
    auto unmark = [this, path] {
        auto remaining = deletingPaths_;
        remaining.erase(path);
        setDeletingPaths(std::move(remaining));
    };

    auto call = offMain(catchingFailure(
        [service = service_, item, base = *base] { return service.cleanUpMergedWorktree(item, base); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        log->report(*outcome.failure);
        unmark();
        co_return CleanupRefusal::unmerged;
    }
    // A value inside the value is the service's refusal: it goes to the caller, and the selection
    // stays.
    if (*outcome.value) {
        unmark();
        co_return *outcome.value;
    }
    if (selection_ && selection_->worktree.path == path)
        setSelection(std::nullopt);
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
    // Unmarked only after the refresh, so the row stays marked until the new reading is in.
    unmark();
    co_return std::nullopt;
}

QCoro::Task<> DashboardModel::deleteRepository(Repository repository) {
    const auto path = repository.path;
    auto marked = deletingPaths_;
    marked.insert(path);
    setDeletingPaths(std::move(marked));
    if (selection_ && selection_->worktree.repositoryPath == path)
        setSelection(std::nullopt);

    auto call =
        offMain(catchingFailure([service = service_, repository] { service.deleteRepository(repository); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
    } else {
        auto refreshing = refresh(std::nullopt, true);
        co_await refreshing;
    }
    auto remaining = deletingPaths_;
    remaining.erase(path);
    setDeletingPaths(std::move(remaining));
}

} // namespace corvanta
