#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"

#include <string>
#include <vector>

namespace corvanta {

// A pull request's description and conversation events as last fetched; its review threads are
// kept apart in CachedThreads.
struct CachedConversation {
    std::string body;
    std::vector<ReviewComment> events;
    Date savedAt;

    bool operator==(const CachedConversation&) const = default;
};

Json toJson(const CachedConversation& conversation);
// Every key may be missing or null (empty body, no events, saved in the distant past, so the entry
// is due at once); a value of the wrong type throws JsonError.
CachedConversation cachedConversationFromJson(const Json& value);

} // namespace corvanta
