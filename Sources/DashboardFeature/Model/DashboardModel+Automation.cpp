#include "DashboardFeature/Model/DashboardModel.h"

#include <algorithm>

namespace corvanta {

QCoro::Task<bool> DashboardModel::refreshPullRequestAutomation(const std::vector<RepositoryGroup>& groups) {
    // Cheap enough for the main thread: the pass runs as the collector's task, and the answer only
    // compares the in-memory records with the last report. Starting the pass is not cheap (a thread,
    // copies of the service and the rows), and it refreshes only records that need it: with none,
    // nothing is started and only the change report is asked.
    const auto stored = service_.store.snapshot();
    const auto& records = stored->pullRequestAutomation;
    if (std::none_of(records.begin(), records.end(),
                     [](const auto& entry) { return entry.second.needsRefresh(); }))
        co_return service_.autofixCoordinator->hasChanges(service_.store);
    co_return service_.refreshPullRequestAutomation(groups);
}

} // namespace corvanta
