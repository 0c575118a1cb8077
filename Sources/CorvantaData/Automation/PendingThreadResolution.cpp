/*
 * Stores the threads waiting to be resolved as one JSON object, with a nested object for each
 * thread under its identifier. The map functions rely on the single-resolution functions for the
 * entries, so the rules for one entry hold for the whole map.
 */
#include "CorvantaData/Automation/PendingThreadResolution.h"

#include "CorvantaDomain/Kit/Utf8.h"

namespace corvanta {

Json toJson(const PendingThreadResolution& resolution) {
    Json object = Json::object();
    json::set(object, "head", resolution.head);
    json::set(object, "commentID", resolution.commentID);
    json::set(object, "requested", resolution.requested);
    return object;
}

PendingThreadResolution pendingThreadResolutionFromJson(const Json& value) {
    json::asObject(value, "thread resolution");
    return PendingThreadResolution{
        .head = json::requireString(value, "head"),
        .commentID = json::requireString(value, "commentID"),
        .requested = json::optionalBool(value, "requested").value_or(false),
    };
}

// Identifiers become object keys, so they are sanitized here by hand. If two identifiers sanitize
// to the same text, the later one in map order replaces the earlier.
Json toJson(const PendingThreadResolutions& resolutions) {
    Json object = Json::object();
    for (const auto& [id, resolution] : resolutions)
        object[utf8::sanitized(id)] = toJson(resolution);
    return object;
}

PendingThreadResolutions pendingThreadResolutionsFromJson(const Json& value, std::string_view what) {
    json::asObject(value, what);
    PendingThreadResolutions resolutions;
    for (auto it = value.begin(); it != value.end(); ++it)
        resolutions.emplace(it.key(), pendingThreadResolutionFromJson(it.value()));
    return resolutions;
}

} // namespace corvanta
