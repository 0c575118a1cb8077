/*
 * Converts a cached listing to and from JSON, delegating each entry to the pull-request summary's
 * own conversion.
 */
#include "CorvantaData/State/CachedPullRequestList.h"

namespace corvanta {

Json toJson(const CachedPullRequestList& list) {
    Json object = Json::object();
    // Starts as an array, so an empty listing is written as [] and satisfies the required key on
    // reading.
    Json summaries = Json::array();
    for (const auto& summary : list.summaries)
        summaries.push_back(toJson(summary));
    json::set(object, "summaries", std::move(summaries));
    json::set(object, "savedAt", list.savedAt);
    return object;
}

CachedPullRequestList cachedPullRequestListFromJson(const Json& value) {
    json::asObject(value, "cached listing");
    CachedPullRequestList list;
    list.summaries = json::requireArray<PullRequestSummary>(value, "summaries", pullRequestSummaryFromJson);
    list.savedAt = json::requireDate(value, "savedAt");
    return list;
}

} // namespace corvanta
