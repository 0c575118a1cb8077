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
    // The main checkout's record is its repository's, offered from the repository's own menu.
    if (item.worktree.isHostDirectory || item.isPlaceholder() ||
        item.worktree.path == item.worktree.repositoryPath)
        return false;
    return !RepositoryMirror::isRecordedWorktree(mirrors, item.worktree.path);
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
    auto refreshing = refresh(repository.path, true);
    co_await refreshing;
}

} // namespace corvanta
