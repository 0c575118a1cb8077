#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Model/RowActionOutcome.h"

namespace corvanta {

bool DashboardModel::hasRecordedOrigin(const Repository& repository) const {
    return RepositoryMirror::isRecorded(service_.git.mirrors, repository.path);
}

bool DashboardModel::isUnrecorded(const WorktreeItem& item) const {
    const auto& mirrors = service_.git.mirrors;
    if (item.worktree.isHostDirectory)
        return !RepositoryMirror::isRecorded(mirrors, item.worktree.path);
    // The main checkout's record is its repository's, offered from the repository's own menu.
    if (item.isPlaceholder() || item.worktree.path == item.worktree.repositoryPath)
        return false;
    return !RepositoryMirror::isRecordedWorktree(mirrors, item.worktree.path);
}

std::optional<Repository> DashboardModel::attachableTo(const WorktreeItem& item) const {
    if (!isUnrecorded(item))
        return std::nullopt;
    for (const auto& group : groups_)
        if (group.repository.path == item.worktree.repositoryPath &&
            !RepositoryMirror::isRecordedWorktree(service_.git.mirrors, group.repository.path))
            return group.repository;
    return std::nullopt;
}

QCoro::Task<> DashboardModel::attachWorktree(WorktreeItem item, Repository repository) {
    auto call = offMain(catchingFailure(
        [mirrors = service_.git.mirrors, worktree = item.worktree.path, checkout = repository.path] {
            RepositoryMirror::attachWorktree(mirrors, worktree, checkout);
        }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    environment_.errorLog->note("attached to " + repository.name, item.worktree.repositoryName,
                                item.worktree.branch);
    emit recordsChanged();
    auto refreshing = refresh(repository.path, true);
    co_await refreshing;
}

QCoro::Task<std::optional<std::string>> DashboardModel::configuredOrigin(Repository repository) {
    auto call = offMain(
        catchingFailure([git = service_.git, path = repository.path] { return git.configuredOrigin(path); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return std::nullopt;
    }
    if (!outcome.value || !*outcome.value) {
        environment_.errorLog->report(repository.name +
                                      " has no origin configured: there is no address to record.");
        co_return std::nullopt;
    }
    co_return **outcome.value;
}

QCoro::Task<> DashboardModel::recordOrigin(Repository repository, std::string url) {
    auto call = offMain(
        catchingFailure([git = service_.git, path = repository.path, url] { git.recordOrigin(path, url); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    emit recordsChanged();
    auto refreshing = refresh(repository.path, true);
    co_await refreshing;
}

} // namespace corvanta
