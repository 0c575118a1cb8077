/*
 * Converts cached stack facts to and from JSON, with the facts themselves nested as their own
 * object.
 */
#include "CorvantaData/State/CachedStackFacts.h"

namespace corvanta {

Json toJson(const CachedStackFacts& cached) {
    Json object = Json::object();
    json::set(object, "fingerprint", cached.fingerprint);
    json::set(object, "requiresSigning", cached.requiresSigning);
    json::set(object, "facts", toJson(cached.facts));
    json::set(object, "savedAt", cached.savedAt);
    return object;
}

CachedStackFacts cachedStackFactsFromJson(const Json& value) {
    json::asObject(value, "cached stack facts");
    CachedStackFacts cached;
    cached.fingerprint = json::requireString(value, "fingerprint");
    // The struct's default of false does not stand in for a missing key; absence throws.
    cached.requiresSigning = json::requireBool(value, "requiresSigning");
    // require only fetches the nested value; stackFactsFromJson does the reading of its contents.
    cached.facts = stackFactsFromJson(json::require(value, "facts"));
    cached.savedAt = json::requireDate(value, "savedAt");
    return cached;
}

} // namespace corvanta
