/*
 * Converts a cached summary and its save time to and from JSON.
 */
#include "CorvantaData/State/CachedSummary.h"

namespace corvanta {

Json toJson(const CachedSummary& cached) {
    Json object = Json::object();
    json::set(object, "summary", toJson(cached.summary));
    json::set(object, "savedAt", cached.savedAt);
    return object;
}

CachedSummary cachedSummaryFromJson(const Json& value) {
    json::asObject(value, "cached summary");
    // Positional initialisation: the order must follow the struct's members, summary first.
    return CachedSummary{pullRequestSummaryFromJson(json::require(value, "summary")),
                         json::requireDate(value, "savedAt")};
}

} // namespace corvanta
