/*
 * Carries out the actions of a row: fetching, resetting, deleting and marking unread. Each runs
 * its service call on a worker and gets a failure back as a value, which goes to the error log and
 * ends the action there. After a success the action waits for a refresh, because the rows change
 * through a reading and not here. Deletion also keeps its path in deletingPaths_ from the first
 * step until the action ends, whichever way it ends.
 */
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Model/RowActionOutcome.h"

namespace corvanta {

namespace {

// The session service takes the row's repository without its GitHub name.
Repository repositoryOf(const WorktreeItem& item) {
    return Repository{item.worktree.repositoryName, item.worktree.repositoryPath, std::nullopt};
}

// With a move from `master` to `main`, the note of a fetch reads "fetched; the default branch
// moved from `master` to `main`, and the checkout followed it"; without a move it is just
// "fetched".
std::string moveSuffix(const std::optional<GitClient::DefaultBranchMove>& move) {
    if (!move)
        return "";
    return "; the default branch moved from `" + move->previous + "` to `" + move->current +
           "`, and the checkout followed it";
}

} // namespace

QCoro::Task<> DashboardModel::fetch(WorktreeItem item) {
    auto repository = repositoryOf(item);
    auto call =
        offMain(catchingFailure([service = service_, repository] { return service.fetch(repository); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    environment_.errorLog->note("fetched" + moveSuffix(*outcome.value), repository.name, std::nullopt);
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

QCoro::Task<> DashboardModel::fetchAndReset(WorktreeItem item) {
    auto repository = repositoryOf(item);
    auto call = offMain(
        catchingFailure([service = service_, repository] { return service.fetchAndReset(repository); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    environment_.errorLog->note("reset the checkout to `" + outcome.value->ref + "`" +
                                    moveSuffix(outcome.value->move),
                                repository.name, std::nullopt);
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

QCoro::Task<> DashboardModel::deleteItem(WorktreeItem item) {
    const auto path = item.worktree.path;
    // The setter takes a whole new set, so the present one is copied, changed and handed over.
    auto marked = deletingPaths_;
    marked.insert(path);
    setDeletingPaths(std::move(marked));
    if (selection_ && selection_->worktree.path == path)
        setSelection(std::nullopt);

    // Reads deletingPaths_ when called, not when created: if a second deletion adds its path while
    // this one waits, that mark survives. Every way out of the method has to call it, or the row
    // would go on showing as being deleted.
    auto unmark = [this, path] {
        auto remaining = deletingPaths_;
        remaining.erase(path);
        setDeletingPaths(std::move(remaining));
    };
    // A launch still in progress has nothing on disk that is its own yet: only its row goes.
    if (path.find("/.pending/") != std::string::npos) {
        // A path such as "/work/.pending/fix" ends here, without a service call or a refresh.
        forgetPlaceholder(item.worktree);
        unmark();
        co_return;
    }

    auto call = offMain(catchingFailure([service = service_, item] { service.deleteWorktree(item); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure, item.worktree.repositoryName, std::nullopt);
        unmark();
        co_return;
    }
    // The row shows as being deleted until the reading that no longer lists it is in.
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
    unmark();
}

QCoro::Task<> DashboardModel::markUnread(WorktreeItem item) {
    auto call = offMain(
        catchingFailure([service = service_, path = item.worktree.path] { service.markUnread(path); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    // Nothing is changed in groups_ here, unlike in selectionRules, which clears the mark itself:
    // the reading brings the new mark into the rows.
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

} // namespace corvanta
