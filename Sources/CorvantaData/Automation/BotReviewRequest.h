#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"

#include <optional>
#include <string>

namespace corvanta {

// A review asked of a review bot for one pull-request head.
struct BotReviewRequest {
    std::optional<std::string> head;
    // Absent when the bot's review was already there when the request was recorded.
    std::optional<Date> date;
    // The bot's last finished review before this request.
    std::optional<std::string> previousCompletion;

    // A request made now. The date is kept in whole seconds, as the record reads it back, so the
    // stored record compares equal to the one in memory.
    static BotReviewRequest made(std::optional<std::string> head, std::optional<Date> date,
                                 std::optional<std::string> previousCompletion);

    bool operator==(const BotReviewRequest&) const = default;
};

Json toJson(const BotReviewRequest& request);
// All keys are optional.
BotReviewRequest botReviewRequestFromJson(const Json& value);

} // namespace corvanta
