/*
 * Converts an autofix round to and from its JSON form. Kinds travel as the words from rawValue,
 * and the reverse lookup scans allAutofixAttemptKinds with that same function, so the two
 * directions share one table. A new kind needs both a case in rawValue and an entry in that array,
 * or it reads back as unavailable.
 */
#include "CorvantaData/Automation/AutofixAttempt.h"

#include "CorvantaData/Automation/AutomationJson.h"

namespace corvanta {

std::string_view rawValue(AutofixAttempt::Kind kind) {
    using Kind = AutofixAttempt::Kind;
    switch (kind) {
    case Kind::checks:
        // The word differs from the enumerator's name here. Changing it would make rounds already
        // stored with "ci" read as unavailable.
        return "ci";
    case Kind::reviews:
        return "reviews";
    case Kind::localReview:
        return "localReview";
    case Kind::existingWork:
        return "existingWork";
    case Kind::copilot:
        return "copilot";
    case Kind::codeRabbit:
        return "codeRabbit";
    case Kind::githubReview:
        return "githubReview";
    case Kind::unavailable:
        return "unavailable";
    }
    return "unavailable";
}

AutofixAttempt::Kind autofixAttemptKindFromRawValue(std::string_view text) {
    for (auto kind : allAutofixAttemptKinds)
        if (rawValue(kind) == text)
            return kind;
    return AutofixAttempt::Kind::unavailable;
}

Json toJson(const AutofixAttempt& attempt) {
    Json object = Json::object();
    json::set(object, "id", attempt.id);
    Json sources = Json::array();
    for (auto kind : attempt.sources)
        sources.push_back(std::string(rawValue(kind)));
    json::set(object, "sources", std::move(sources));
    json::set(object, "head", attempt.head);
    json::set(object, "remoteHead", attempt.remoteHead);
    json::set(object, "localThreadIDs", toJson(attempt.localThreadIDs));
    json::set(object, "branch", attempt.branch);
    json::set(object, "worktreePath", attempt.worktreePath);
    json::set(object, "sessionName", attempt.sessionName);
    json::set(object, "paneID", attempt.paneID);
    json::set(object, "threads", toJson(attempt.threads));
    json::setOptional(object, "commitRequestedHead", attempt.commitRequestedHead);
    json::setOptional(object, "hasObservedTurn", attempt.hasObservedTurn);
    json::set(object, "pushClaimed", attempt.pushClaimed);
    return object;
}

AutofixAttempt autofixAttemptFromJson(const Json& value) {
    json::asObject(value, "attempt");
    AutofixAttempt attempt;
    attempt.id = json::requireString(value, "id");
    // Sources form a set, so several unknown words collapse into one entry: "ci", "x" and "y"
    // become checks and unavailable, and writing the round back stores those two instead of the
    // original words.
    for (const Json& element : json::asArray(json::require(value, "sources"), "sources"))
        attempt.sources.insert(autofixAttemptKindFromRawValue(json::asString(element, "sources")));
    attempt.head = json::requireString(value, "head");
    // Without a stored remoteHead, both heads are taken to have been equal when the round started,
    // so head must be read first.
    attempt.remoteHead = json::optionalString(value, "remoteHead").value_or(attempt.head);
    if (json::has(value, "localThreadIDs"))
        attempt.localThreadIDs = stringSetFromJson(value["localThreadIDs"], "localThreadIDs");
    attempt.branch = json::requireString(value, "branch");
    attempt.worktreePath = json::requireString(value, "worktreePath");
    attempt.sessionName = json::requireString(value, "sessionName");
    attempt.paneID = json::requireString(value, "paneID");
    if (json::has(value, "threads"))
        attempt.threads = pendingThreadResolutionsFromJson(value["threads"], "threads");
    attempt.commitRequestedHead = json::optionalString(value, "commitRequestedHead");
    // Stays optional, with no fallback to false as pushClaimed has, because an absent value is a
    // state of its own.
    attempt.hasObservedTurn = json::optionalBool(value, "hasObservedTurn");
    attempt.pushClaimed = json::optionalBool(value, "pushClaimed").value_or(false);
    return attempt;
}

} // namespace corvanta
