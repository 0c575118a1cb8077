/*
 * Carries out the branch and folder actions of a row: switching, pulling, fetching, stacking, and
 * adding or forgetting a host directory. The changing actions share one path: the work runs off
 * the main thread, a failure is logged and ends the action, and success ends with a refresh. Some
 * also edit groups_ before that refresh, so the row shows the result without waiting for it.
 * Coroutine parameters are taken by value because they are still needed after the caller's own
 * arguments may be gone.
 */
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Model/RowActionOutcome.h"

#include <algorithm>

namespace corvanta {

namespace {

// Shows the row under its new branch before the next reading has read it.
std::vector<RepositoryGroup> renamed(std::vector<RepositoryGroup> groups, const std::string& path,
                                     const std::optional<std::string>& branch) {
    // No branch means it could not be read, so the rows stay as they are.
    if (!branch)
        return groups;
    for (auto& group : groups)
        for (auto& item : group.items)
            if (item.worktree.path == path)
                item = item.renamed(*branch);
    return groups;
}

} // namespace

QCoro::Task<std::vector<std::string>> DashboardModel::baseBranches(Repository repository) {
    auto call = offMain(
        catchingFailure([service = service_, repository] { return service.baseBranches(repository); }));
    auto outcome = co_await call;
    // A failure is not logged here: it comes back as an empty list, the same answer as for no
    // branches.
    co_return outcome.value.value_or(std::vector<std::string>{});
}

QCoro::Task<std::vector<std::string>> DashboardModel::availableBranches(WorktreeItem item) {
    auto call = offMain(
        catchingFailure([service = service_, item] { return service.availableBranches(item.worktree); }));
    auto outcome = co_await call;
    co_return outcome.value.value_or(std::vector<std::string>{});
}

QCoro::Task<> DashboardModel::switchBranch(std::string branch, WorktreeItem item) {
    // The work gets copies of what it needs instead of the model, since it runs on another thread.
    auto call = offMain(catchingFailure(
        [git = service_.git, branch, path = item.worktree.path] { git.checkout(branch, path); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    // item is the copy from before the switch, so the note is filed under the branch that was
    // left.
    environment_.errorLog->note("checked out `" + branch + "`", item.worktree.repositoryName,
                                item.worktree.branch);
    // groups_ is read after the wait, so rows that changed during the checkout are kept.
    setGroups(renamed(groups_, item.worktree.path, branch));
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

QCoro::Task<> DashboardModel::addHostDirectory(std::string directory, Repository repository) {
    auto call = offMain(catchingFailure(
        [service = service_, directory, repository] { service.addHostDirectory(directory, repository); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    // A provisional row with an empty branch name, which holds the place until the refresh has
    // read the folder.
    WorktreeItem row;
    row.worktree = Worktree{repository.name, repository.path, "", directory, true};
    auto groups = groups_;
    for (auto& group : groups) {
        if (group.repository.path != repository.path)
            continue;
        // The folder may be listed already, from before or from a reading that ran during the
        // wait; a second row for the same path is not added.
        auto listed = std::ranges::any_of(
            group.items, [&](const WorktreeItem& item) { return item.worktree.path == directory; });
        if (!listed)
            group.items.push_back(row);
    }
    setGroups(std::move(groups));
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

QCoro::Task<> DashboardModel::checkoutAndPullDefault(WorktreeItem item) {
    auto path = item.worktree.path;
    // The path is the row's own folder, not the repository's main one, so the commands run where
    // the user asked for them.
    Repository repository{item.worktree.repositoryName, path, std::nullopt};
    auto call = offMain(catchingFailure([service = service_, path, repository] {
        service.checkoutAndPullDefault(path, repository);
        // The checkout and pull have succeeded by now. An exception from reading the branch name
        // must not turn them into a reported failure, so it becomes an empty value and renamed()
        // leaves the rows alone.
        try {
            return service.git.currentBranch(path);
        } catch (const std::exception&) {
            return std::optional<std::string>{}; // unreadable: the reading will tell
        }
    }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    environment_.errorLog->note("checked out and pulled the default branch", item.worktree.repositoryName,
                                item.worktree.branch);
    setGroups(renamed(groups_, path, *outcome.value));
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

QCoro::Task<> DashboardModel::fetchHostDirectory(WorktreeItem item) {
    // As in checkoutAndPullDefault(), the row's folder stands as the repository's path. Fetching
    // changes no branch name, so there is no row to edit before the refresh.
    Repository repository{item.worktree.repositoryName, item.worktree.path, std::nullopt};
    auto call = offMain(catchingFailure([service = service_, repository] { service.fetch(repository); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    environment_.errorLog->note("fetched", item.worktree.repositoryName, item.worktree.branch);
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

QCoro::Task<> DashboardModel::forgetHostDirectory(WorktreeItem item) {
    // The selection goes first: dropping the row below would otherwise leave it pointing at a row
    // no longer listed.
    if (selection_ && selection_->worktree.path == item.worktree.path)
        setSelection(std::nullopt);
    auto call = offMain(catchingFailure([service = service_, item] {
        service.forgetHostDirectory(item.worktree.path, item.worktree.repositoryPath);
    }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    // The folder stays on disk, and the readings keep a lost row whose folder exists: the row goes here.
    setGroups(forgetting(item.worktree.path, groups_));
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

QCoro::Task<> DashboardModel::stackBranch(std::string named, WorktreeItem item) {
    auto call = offMain(catchingFailure([service = service_, named, worktree = item.worktree] {
        service.branchOperations().stacks().stackBranch(named, worktree);
    }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    // The note names the new branch and is filed under the one it was stacked on.
    environment_.errorLog->note("stacked `" + named + "` on it", item.worktree.repositoryName,
                                item.worktree.branch);
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
}

QCoro::Task<BranchStack> DashboardModel::inferredStack(WorktreeItem item) {
    auto call = offMain(catchingFailure([service = service_, worktree = item.worktree] {
        return service.branchOperations().stacks().stack(worktree);
    }));
    auto outcome = co_await call;
    // A failure gives an empty stack and no log entry, like the branch lists above.
    co_return outcome.value.value_or(BranchStack{});
}

// Unlike the actions above, this and setStackExclusion() run on the caller's thread and return
// when done. Exclusions are looked up by the worktree's path, so both must be given the same row.
std::vector<std::string> DashboardModel::excludedStackBranches(const WorktreeItem& item) const {
    return service_.branchOperations().stacks().excludedStackBranches(item.worktree.path);
}

// Starts no refresh and changes nothing in the model; a stack already returned by inferredStack()
// is a copy and keeps its old contents.
void DashboardModel::setStackExclusion(const std::string& branch, bool excluded,
                                       const WorktreeItem& item) const {
    service_.branchOperations().stacks().setStackExclusion(branch, excluded, item.worktree.path);
}

} // namespace corvanta
