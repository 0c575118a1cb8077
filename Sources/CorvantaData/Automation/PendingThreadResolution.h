#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <map>
#include <string>

namespace corvanta {

// A review conversation marked to be resolved after the next confirmed push.
struct PendingThreadResolution {
    std::string head;       // the head the thread was addressed on
    std::string commentID;  // the conversation's last comment when it was marked
    bool requested = false; // the resolution has been asked of GitHub

    bool operator==(const PendingThreadResolution&) const = default;
};

Json toJson(const PendingThreadResolution& resolution);
// "head" and "commentID" are required; a missing "requested" reads false.
PendingThreadResolution pendingThreadResolutionFromJson(const Json& value);

// Resolutions keyed by thread identifier, stored as a JSON object.
using PendingThreadResolutions = std::map<std::string, PendingThreadResolution>;
Json toJson(const PendingThreadResolutions& resolutions);
PendingThreadResolutions pendingThreadResolutionsFromJson(const Json& value, std::string_view what);

} // namespace corvanta
