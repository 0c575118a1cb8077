/*
 * Converts an issue's number and title to JSON and back; both fields are required when reading.
 */
#include "CorvantaDomain/Reviews/IssueSummary.h"

namespace corvanta {

Json toJson(const IssueSummary& issue) {
    Json object = Json::object();
    json::set(object, "number", issue.number);
    json::set(object, "title", issue.title);
    return object;
}

IssueSummary issueSummaryFromJson(const Json& value) {
    json::asObject(value, "issue");
    return IssueSummary{.number = json::requireInt(value, "number"),
                        .title = json::requireString(value, "title")};
}

} // namespace corvanta
