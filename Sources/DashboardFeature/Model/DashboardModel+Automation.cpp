#include "DashboardFeature/Model/DashboardModel.h"

namespace corvanta {

QCoro::Task<bool> DashboardModel::refreshPullRequestAutomation(const std::vector<RepositoryGroup>& groups) {
    // Cheap enough for the main thread: the pass runs as the collector's task, and the answer only
    // compares the in-memory records with the last report.
    co_return service_.refreshPullRequestAutomation(groups);
}

} // namespace corvanta
