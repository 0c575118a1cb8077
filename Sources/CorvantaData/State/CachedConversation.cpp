/*
 * Converts a cached conversation to and from JSON, writing every key but tolerating absent ones on
 * reading.
 */
#include "CorvantaData/State/CachedConversation.h"

namespace corvanta {

Json toJson(const CachedConversation& conversation) {
    Json object = Json::object();
    json::set(object, "body", conversation.body);
    Json events = Json::array();
    for (const auto& event : conversation.events)
        events.push_back(toJson(event));
    json::set(object, "events", std::move(events));
    json::set(object, "savedAt", conversation.savedAt);
    return object;
}

CachedConversation cachedConversationFromJson(const Json& value) {
    // Called only for its check: a value that is not an object throws here, before any key is
    // looked up.
    json::asObject(value, "cached conversation");
    CachedConversation conversation;
    // An absent body and an empty one load alike, and both are written back as an empty string.
    conversation.body = json::optionalString(value, "body").value_or(std::string{});
    conversation.events = json::optionalArray<ReviewComment>(value, "events", reviewCommentFromJson)
                              .value_or(std::vector<ReviewComment>{});
    conversation.savedAt = json::optionalDate(value, "savedAt").value_or(Date::distantPast());
    return conversation;
}

} // namespace corvanta
