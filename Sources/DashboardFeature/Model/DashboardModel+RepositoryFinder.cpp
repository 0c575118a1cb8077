/*
 * Supplies the lists of organisations and repositories to choose from, and opens a chosen
 * repository. The lists are asked of the service on a worker: an answer with names replaces the
 * stored list, an empty one is filled from it. The cached readers go straight to the store and
 * never ask the service. Opening reveals the first row of a repository that already has rows;
 * otherwise it clones, waits for a refresh and then looks the clone up among the new groups.
 */
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Model/RowActionOutcome.h"

namespace corvanta {

std::vector<std::string> DashboardModel::cachedOrganisations() const {
    return store_.load().organisations;
}

QCoro::Task<OwnerListing> DashboardModel::organisations() {
    auto call = offMain([service = service_, store = store_] {
        auto owners = service.organisations();
        // An empty answer never overwrites the stored names; they are handed back in its place.
        if (owners.names.empty())
            owners.names = store.load().organisations;
        else
            store.update([&](AppMetadata& record) { record.organisations = owners.names; });
        return owners;
    });
    co_return co_await call;
}

std::vector<std::string> DashboardModel::cachedRepositories(const std::string& owner) const {
    auto record = store_.load();
    auto found = record.ownerRepositories.find(owner);
    return found != record.ownerRepositories.end() ? found->second : std::vector<std::string>{};
}

QCoro::Task<OwnerListing> DashboardModel::repositories(std::string owner) {
    auto call = offMain([service = service_, store = store_, owner] {
        auto repositories = service.repositories(owner);
        if (repositories.names.empty()) {
            auto record = store.load();
            if (auto found = record.ownerRepositories.find(owner); found != record.ownerRepositories.end())
                repositories.names = found->second;
        } else {
            // Replaces the names of this owner alone; the lists stored for other owners stay.
            store.update([&](AppMetadata& record) { record.ownerRepositories[owner] = repositories.names; });
        }
        return repositories;
    });
    co_return co_await call;
}

QCoro::Task<> DashboardModel::openRepository(std::string fullName) {
    for (const auto& group : groups_) {
        if (!group.repository.isNamed(fullName))
            continue;
        if (!group.items.empty()) {
            reveal(group.items.front());
            setShowsRepositoryFinder(false);
            co_return;
        }
        // Listed but without rows: there is nothing to reveal, so the clone below goes ahead.
        break;
    }
    setScreenError(std::nullopt);
    auto line = "Cloning " + fullName + "\u2026";
    setStatus(line);
    environment_.errorLog->note(line);

    // A failure comes back as a value in the outcome, so the status line can be cleared before
    // returning and the finder stays open.
    auto call = offMain(
        catchingFailure([service = service_, fullName] { return service.cloneRepository(fullName); }));
    auto outcome = co_await call;
    if (outcome.failure) {
        setStatus(std::nullopt);
        setScreenError("Cloning " + fullName + " failed: " + *outcome.failure);
        environment_.errorLog->report(*outcome.failure);
        co_return;
    }
    // The clone gets its row from a reading, so this has to end before groups_ is searched for the
    // path the service returned.
    auto refreshing = refresh(std::nullopt, true);
    co_await refreshing;
    for (const auto& group : groups_) {
        if (group.repository.path != outcome.value->path)
            continue;
        if (!group.items.empty())
            reveal(group.items.front());
        break;
    }
    // Reached even when the refresh brought no row for the clone: the finder closes and the
    // selection stays as it was.
    setShowsRepositoryFinder(false);
    setStatus(std::nullopt);
}

DashboardModel::OpenSources DashboardModel::cachedOpenSources(const Repository& repository) const {
    auto record = store_.load();
    OpenSources sources;
    if (auto issues = record.openIssuesCache.find(repository.path); issues != record.openIssuesCache.end())
        sources.issues = issues->second;
    if (auto pulls = record.openPullRequestsCache.find(repository.path);
        pulls != record.openPullRequestsCache.end())
        sources.pullRequests = pulls->second;
    return sources;
}

} // namespace corvanta
