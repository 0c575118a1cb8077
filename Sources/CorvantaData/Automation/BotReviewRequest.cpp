/*
 * Creates requests for a bot review and converts them to and from JSON, where every field may be
 * missing.
 */
#include "CorvantaData/Automation/BotReviewRequest.h"

namespace corvanta {

BotReviewRequest BotReviewRequest::made(std::optional<std::string> head, std::optional<Date> date,
                                        std::optional<std::string> previousCompletion) {
    // An absent date stays absent; it is not replaced by the current time, because absence has its
    // own meaning in the record.
    if (date)
        date = date->wholeSeconds();
    return BotReviewRequest{std::move(head), date, std::move(previousCompletion)};
}

Json toJson(const BotReviewRequest& request) {
    Json object = Json::object();
    // An absent field must read back as absent, so all three go through the optional setters and
    // getters.
    json::setOptional(object, "head", request.head);
    json::setOptional(object, "date", request.date);
    json::setOptional(object, "previousCompletion", request.previousCompletion);
    return object;
}

BotReviewRequest botReviewRequestFromJson(const Json& value) {
    json::asObject(value, "bot review request");
    return BotReviewRequest{
        .head = json::optionalString(value, "head"),
        .date = json::optionalDate(value, "date"),
        .previousCompletion = json::optionalString(value, "previousCompletion"),
    };
}

} // namespace corvanta
