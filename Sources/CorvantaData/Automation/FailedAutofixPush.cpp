/*
 * Creates the record of a failed push and converts it to and from JSON, with the attempt nested as
 * an object in its own format.
 */
#include "CorvantaData/Automation/FailedAutofixPush.h"

#include "CorvantaData/Automation/AutomationJson.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Kit/Uuid.h"

namespace corvanta {

// The attempt and commit are taken by value and moved into the record, while the message is
// sanitized into a new string. A retry is not requested until someone sets the flag later.
FailedAutofixPush FailedAutofixPush::made(std::string_view message, AutofixAttempt attempt,
                                          std::string commit) {
    return FailedAutofixPush{
        .id = makeUuid(),
        .message = utf8::sanitized(message),
        .retryRequested = false,
        .attempt = std::move(attempt),
        .commit = std::move(commit),
    };
}

Json toJson(const FailedAutofixPush& failure) {
    Json object = Json::object();
    json::set(object, "id", failure.id);
    json::set(object, "message", failure.message);
    json::set(object, "retryRequested", failure.retryRequested);
    json::set(object, "attempt", toJson(failure.attempt));
    json::set(object, "commit", failure.commit);
    return object;
}

FailedAutofixPush failedAutofixPushFromJson(const Json& value) {
    json::asObject(value, "failedPush");
    return FailedAutofixPush{
        .id = json::asUuid(json::require(value, "id"), "id"),
        .message = json::requireString(value, "message"),
        .retryRequested = json::requireBool(value, "retryRequested"),
        .attempt = autofixAttemptFromJson(json::require(value, "attempt")),
        .commit = json::requireString(value, "commit"),
    };
}

} // namespace corvanta
