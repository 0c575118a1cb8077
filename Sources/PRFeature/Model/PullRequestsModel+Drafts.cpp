#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

std::optional<std::string> PullRequestsModel::draftKey() const {
    auto listed = listedBranch();
    if (!listed)
        return std::nullopt;
    auto key = repository_.path + "#" + *listed;
    if (editingNumber_)
        key += "#" + std::to_string(*editingNumber_);
    return key;
}

void PullRequestsModel::saveDraft() {
    if (loadingDraft_)
        return;
    auto key = draftKey();
    if (!key)
        return;
    PullRequestFormDraft draft{prTitle_, prBody_, prTemplate_, prLabels_, prIsDraft_};
    // Best effort: the composer keeps its text, and its next change writes again.
    try {
        store_.updatePersisting([&](AppMetadata& record) { record.pullRequestDrafts[*key] = draft; });
    } catch (...) {
    }
}

} // namespace corvanta
