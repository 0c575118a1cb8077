/*
 * Stores the progress of local autofix rounds as JSON and restores it; the last attempt and the
 * commit may be missing.
 */
#include "CorvantaData/Automation/LocalAutofixRounds.h"

namespace corvanta {

Json toJson(const LocalAutofixRounds& rounds) {
    Json object = Json::object();
    json::set(object, "limit", rounds.limit);
    json::set(object, "started", rounds.started);
    json::set(object, "isComplete", rounds.isComplete);
    // The key is left out when there was no attempt, and the reader tests for it before parsing.
    if (rounds.lastAttempt)
        json::set(object, "lastAttempt", toJson(*rounds.lastAttempt));
    json::setOptional(object, "commit", rounds.commit);
    return object;
}

LocalAutofixRounds localAutofixRoundsFromJson(const Json& value) {
    json::asObject(value, "localRounds");
    // Starts from the type's defaults, so `lastAttempt` keeps its own when the key is missing.
    LocalAutofixRounds rounds;
    rounds.limit = json::requireInt(value, "limit");
    rounds.started = json::requireInt(value, "started");
    rounds.isComplete = json::requireBool(value, "isComplete");
    if (json::has(value, "lastAttempt"))
        rounds.lastAttempt = autofixAttemptFromJson(value["lastAttempt"]);
    rounds.commit = json::optionalString(value, "commit");
    return rounds;
}

} // namespace corvanta
