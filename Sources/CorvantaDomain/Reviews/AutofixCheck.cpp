/*
 * Tells failed check results from the rest and converts a check to and from JSON. Both conversions
 * use the same five keys, so a renamed key must change in both.
 */
#include "CorvantaDomain/Reviews/AutofixCheck.h"

namespace corvanta {

// Any other conclusion, such as "CANCELLED", "failure" in lower case or the empty text of a
// pending check, is no failure.
bool AutofixCheck::isFailure() const {
    return conclusion == "FAILURE" || conclusion == "ERROR" || conclusion == "TIMED_OUT" ||
           conclusion == "STARTUP_FAILURE";
}

Json toJson(const AutofixCheck& check) {
    Json object = Json::object();
    json::set(object, "name", check.name);
    json::set(object, "status", check.status);
    json::set(object, "conclusion", check.conclusion);
    json::set(object, "runID", check.runID);
    json::set(object, "link", check.link);
    return object;
}

// All five fields are required, including those whose value may be empty.
AutofixCheck autofixCheckFromJson(const Json& value) {
    json::asObject(value, "check");
    return AutofixCheck{
        .name = json::requireString(value, "name"),
        .status = json::requireString(value, "status"),
        .conclusion = json::requireString(value, "conclusion"),
        .runID = json::requireString(value, "runID"),
        .link = json::requireString(value, "link"),
    };
}

} // namespace corvanta
