#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

void PullRequestsModel::reverifyBranchFacts(const std::vector<WorktreeItem>&) {
    // The tab reads no branch facts yet, so none can have gone stale.
}

} // namespace corvanta
