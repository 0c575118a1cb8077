/*
 * Writes an autofix result as a JSON object and reads it back under the same four keys, leaving
 * the thread id set to the shared set helpers.
 */
#include "CorvantaData/Automation/AutofixResult.h"

#include "CorvantaData/Automation/AutomationJson.h"

namespace corvanta {

Json toJson(const AutofixResult& result) {
    Json object = Json::object();
    json::set(object, "attemptID", result.attemptID);
    json::set(object, "head", result.head);
    json::set(object, "commit", result.commit);
    json::set(object, "addressedThreadIDs", toJson(result.addressedThreadIDs));
    return object;
}

AutofixResult autofixResultFromJson(const Json& value) {
    // Called for its check alone, before any key is looked up; the result is not used.
    json::asObject(value, "autofix result");
    return AutofixResult{
        .attemptID = json::requireString(value, "attemptID"),
        .head = json::requireString(value, "head"),
        .commit = json::requireString(value, "commit"),
        .addressedThreadIDs =
            stringSetFromJson(json::require(value, "addressedThreadIDs"), "addressedThreadIDs"),
    };
}

} // namespace corvanta
