#include "CorvantaData/PullRequests/MetadataSnapshots.h"
#include "CorvantaDomain/Repositories/RefreshCadence.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <algorithm>

namespace corvanta {

namespace {

// Merge queues are read often only while something moves through one.
constexpr double busyQueueSeconds = 30;
constexpr double idleQueueSeconds = 300;

} // namespace

void DashboardModel::hydratePullRequestCache() {
    // Only while nothing was read in this run: a map of empty answers counts as filled.
    if (!branchPullRequests_.empty())
        return;
    const auto record = MetadataSnapshots::current(store_);
    if (record->pullRequestCache.empty())
        return;
    std::map<std::string, std::optional<PullRequestSummary>> map;
    for (const auto& [key, summary] : record->pullRequestCache)
        map.emplace(key, summary);
    setBranchPullRequests(std::move(map));
}

bool DashboardModel::mergeRequestedLately() const {
    // The store's rule for one row, asked of one snapshot for all of them. A merge request is rare:
    // while the record holds none of late, no row's key is built.
    const auto record = MetadataSnapshots::current(store_);
    const auto& asked = record->fetchedAt;
    const auto checked = now();
    auto anyKey = PullRequestStore::mergeRequestKey("", "");
    const auto prefix = anyKey.substr(0, anyKey.find('#') + 1);
    auto lately = [&](const Date& at) {
        return checked.secondsSince(at) < RefreshCadence::mergeRequestPatience;
    };
    bool anyLately = false;
    for (auto entry = asked.lower_bound(prefix); !anyLately && entry != asked.end(); ++entry) {
        if (!entry->first.starts_with(prefix))
            break;
        anyLately = lately(entry->second);
    }
    if (!anyLately)
        return false;
    for (const auto& group : groups_)
        for (const auto& item : group.items) {
            auto found = asked.find(
                PullRequestStore::mergeRequestKey(item.worktree.repositoryPath, item.worktree.branch));
            if (found != asked.end() && lately(found->second))
                return true;
        }
    return false;
}

QCoro::Task<> DashboardModel::refreshMergeQueues() {
    auto store = pullRequestStore();
    bool busy = std::any_of(queuedNumbers_.begin(), queuedNumbers_.end(),
                            [](const auto& entry) { return !entry.second.empty(); });
    // Only a repository on GitHub has a merge queue: for the others git would be asked for their
    // remote again at every pass, to learn what the reading already found.
    std::vector<std::string> paths;
    for (const auto& group : groups_)
        if (group.repository.fullName)
            paths.push_back(group.repository.path);
    if (paths.empty())
        co_return;
    busy = busy || mergeRequestedLately();
    const double seconds = busy ? busyQueueSeconds : idleQueueSeconds;
    // The store never fails here: it answers what it has cached or could fetch.
    auto asking = offMain([store, paths, seconds] {
        try {
            return store.queuedNumbers(paths, seconds);
        } catch (...) {
            return std::map<std::string, std::set<std::int64_t>>{};
        }
    });
    auto answer = co_await asking;
    auto queues = queuedNumbers_;
    for (auto& [path, numbers] : answer)
        queues[path] = std::move(numbers);
    setQueuedNumbers(std::move(queues));
}

} // namespace corvanta
