#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

bool PullRequestsModel::isReadyToMerge(const PullRequestSummary& summary) {
    return summary.state == "OPEN" && !summary.isDraft && summary.mergeable == "MERGEABLE" &&
           summary.checks == "SUCCESS" &&
           (summary.reviewDecision.empty() || summary.reviewDecision == "APPROVED");
}

} // namespace corvanta
