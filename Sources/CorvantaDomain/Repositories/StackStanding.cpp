/*
 * Converts a branch's place in its stack to JSON and back, using the same three keys both ways.
 */
#include "CorvantaDomain/Repositories/StackStanding.h"

namespace corvanta {

Json toJson(const StackStanding& standing) {
    Json object = Json::object();
    json::set(object, "position", standing.position);
    json::set(object, "height", standing.height);
    json::setOptional(object, "base", standing.base);
    return object;
}

// Position and height are taken as stored, with no check that position lies between 1 and height.
StackStanding stackStandingFromJson(const Json& value) {
    json::asObject(value, "stack standing");
    return StackStanding{
        .position = json::requireInt(value, "position"),
        .height = json::requireInt(value, "height"),
        .base = json::optionalString(value, "base"),
    };
}

} // namespace corvanta
