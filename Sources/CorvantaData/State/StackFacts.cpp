/*
 * Turns the facts about a branch stack into a JSON object and back, using the same four keys on
 * both sides.
 */
#include "CorvantaData/State/StackFacts.h"

namespace corvanta {

Json toJson(const StackFacts& facts) {
    Json object = Json::object();
    json::set(object, "stack", toJson(facts.stack));
    json::set(object, "outOfPlace", facts.outOfPlace);
    json::set(object, "unpushed", facts.unpushed);
    json::set(object, "unsigned", facts.unsigned_);
    return object;
}

StackFacts stackFactsFromJson(const Json& value) {
    json::asObject(value, "stack facts");
    StackFacts facts;
    // The stack has its own decoder; a failure there leaves this function too, so no half-filled
    // facts are returned.
    facts.stack = branchStackFromJson(json::require(value, "stack"));
    facts.outOfPlace = json::requireStrings(value, "outOfPlace");
    facts.unpushed = json::requireStrings(value, "unpushed");
    facts.unsigned_ = json::requireStrings(value, "unsigned");
    return facts;
}

} // namespace corvanta
