/*
 * Answers whether a repository or worktree has its origin on record and whether git has one
 * configured, and carries out the actions that record or attach one. Questions about records go to
 * the mirrors on each call, while those about configured origins read `configuredOrigins_`, which
 * `readConfiguredOrigins` fills, so they run no git. The actions work off the main thread and
 * report a failure to the error log. After a success they announce `recordsChanged` and then wait
 * for a refresh of the repository.
 */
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
    if (item.isPlaceholder())
        return false;
    // Its record is its repository's for the main checkout, the folder's own for a host directory:
    // there is something to record only where an origin is configured.
    if (item.worktree.isHostDirectory || item.worktree.path == item.worktree.repositoryPath)
        return !RepositoryMirror::isRecorded(mirrors, item.worktree.path) &&
               hasConfiguredOrigin(item.worktree.path);
    // A linked worktree counts as unrecorded even where no origin is configured, since
    // `attachableTo` may still find a repository for it.
    return !RepositoryMirror::isRecordedWorktree(mirrors, item.worktree.path);
}

bool DashboardModel::hasConfiguredOrigin(const std::string& path) const {
    auto found = configuredOrigins_.find(path);
    return found != configuredOrigins_.end() && found->second.isConfigured;
}

// Not the opposite of `hasConfiguredOrigin`: for a path not read yet both answer false, so unknown
// is never taken for missing.
bool DashboardModel::lacksOrigin(const std::string& path) const {
    auto found = configuredOrigins_.find(path);
    return found != configuredOrigins_.end() && !found->second.isConfigured;
}

QCoro::Task<> DashboardModel::readConfiguredOrigins() {
    // Each listed path with what was read for it before, if anything.
    std::map<std::string, std::optional<ConfiguredOrigin>> listed;
    for (const auto& group : groups_) {
        // The bare index creates an entry without a known reading and leaves an existing one
        // alone, so a path listed twice is read once.
        listed[group.repository.path];
        for (const auto& item : group.items)
            if (item.worktree.isHostDirectory)
                listed[item.worktree.path];
    }
    for (auto& [path, known] : listed)
        if (auto found = configuredOrigins_.find(path); found != configuredOrigins_.end())
            known = found->second;
    // Git runs only for a settings file changed since its last reading.
    auto reading = offMain([git = service_.git, listed] {
        std::map<std::string, ConfiguredOrigin> answers;
        for (const auto& [path, known] : listed) {
            // The stamp is taken before git is asked: a change made during the reading leaves the
            // older stamp stored, and the next pass reads again.
            auto stamp = GitClient::configModified(path);
            if (known && known->stamp == stamp) {
                answers[path] = *known;
                continue;
            }
            try {
                answers[path] = ConfiguredOrigin{stamp, git.configuredOrigin(path).has_value()};
            } catch (const std::exception&) {
                // A failure is kept like an answer of no origin, so git is not asked again for
                // this path until its stamp differs.
                answers[path] = ConfiguredOrigin{stamp, false};
            }
        }
        return answers;
    });
    auto answers = co_await reading;
    bool changed = false;
    for (const auto& [path, answer] : answers) {
        auto found = configuredOrigins_.find(path);
        // Compared before the entry is overwritten. A new stamp with the same answer is stored
        // without a signal; a first reading or a flip from false to true sends one.
        changed =
            changed || found == configuredOrigins_.end() || found->second.isConfigured != answer.isConfigured;
        configuredOrigins_[path] = answer;
    }
    if (changed)
        emit recordsChanged();
}

std::optional<Repository> DashboardModel::attachableTo(const WorktreeItem& item) const {
    if (!isUnrecorded(item))
        return std::nullopt;
    // A repository whose own path is recorded as a worktree is passed over.
    for (const auto& group : groups_)
        if (group.repository.path == item.worktree.repositoryPath &&
            !RepositoryMirror::isRecordedWorktree(service_.git.mirrors, group.repository.path))
            return group.repository;
    return std::nullopt;
}

// Both arguments are taken by value because the coroutine still uses them after it has been
// suspended.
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
    // Two layers are checked: whether the call gave a value, and whether git found an origin in
    // it. The double dereference below relies on both.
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
    // Sent before the refresh, so listeners learn of the new record without waiting for it.
    emit recordsChanged();
    auto refreshing = refresh(repository.path, true);
    co_await refreshing;
}

} // namespace corvanta
