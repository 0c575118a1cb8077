#include "CorvantaData/PullRequests/MetadataSnapshots.h"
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

QCoro::Task<> DashboardModel::refreshMergeQueues() {
    auto store = pullRequestStore();
    bool busy = std::any_of(queuedNumbers_.begin(), queuedNumbers_.end(),
                            [](const auto& entry) { return !entry.second.empty(); });
    std::vector<std::string> paths;
    for (const auto& group : groups_) {
        paths.push_back(group.repository.path);
        for (const auto& item : group.items)
            busy = busy || store.mergeRequestedRecently(item.worktree.repositoryPath, item.worktree.branch);
    }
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
