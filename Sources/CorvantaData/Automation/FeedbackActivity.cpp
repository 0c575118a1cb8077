/*
 * Creates activity log entries and converts them to and from JSON; `made` normalises the date and
 * message before storing, so a round trip leaves an entry unchanged.
 */
#include "CorvantaData/Automation/FeedbackActivity.h"

#include "CorvantaData/Automation/AutomationJson.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Kit/Uuid.h"

namespace corvanta {

FeedbackActivity FeedbackActivity::made(std::string_view message, Date date) {
    return FeedbackActivity{
        .id = makeUuid(), .date = date.wholeSeconds(), .message = utf8::sanitized(message)};
}

Json toJson(const FeedbackActivity& activity) {
    Json object = Json::object();
    json::set(object, "id", activity.id);
    json::set(object, "date", activity.date);
    json::set(object, "message", activity.message);
    return object;
}

FeedbackActivity feedbackActivityFromJson(const Json& value) {
    // "activity" names the value for the check, which comes before any key is read.
    json::asObject(value, "activity");
    return FeedbackActivity{
        .id = json::asUuid(json::require(value, "id"), "id"),
        .date = json::requireDate(value, "date"),
        .message = json::requireString(value, "message"),
    };
}

} // namespace corvanta
