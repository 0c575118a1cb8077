#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"

#include <string>
#include <string_view>

namespace corvanta {

// One line of an automation record's activity log.
struct FeedbackActivity {
    std::string id; // upper-case UUID
    Date date;
    std::string message;

    // A new entry with a fresh id. The date is cut to whole seconds and the message made valid
    // UTF-8, as the record reads them back, so a stored log compares equal to the one in memory.
    static FeedbackActivity made(std::string_view message, Date date = Date::now());

    bool operator==(const FeedbackActivity&) const = default;
};

Json toJson(const FeedbackActivity& activity);
// "id", "date" and "message" are all required.
FeedbackActivity feedbackActivityFromJson(const Json& value);

} // namespace corvanta
