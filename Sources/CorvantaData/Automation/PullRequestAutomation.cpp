/*
 * Builds, keys and stores the loop's record. toJson writes the record as one object and
 * pullRequestAutomationFromJson rebuilds it, leaving nested values to the functions of their own
 * types. Both must name the same keys: whole records are compared to notice changes, so a field
 * missing from either side would be lost on reload and show up as a difference. applying and key
 * are small helpers that leave the record itself untouched.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"

#include "CorvantaData/Automation/AutomationJson.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Reviews/ReviewBot+Map.h"

namespace corvanta {

PullRequestAutomation::PullRequestAutomation(std::string repositoryPath, std::int64_t number, std::string url)
    : repositoryPath(std::move(repositoryPath)), number(number), url(std::move(url)) {}

// Pull-request URLs that differ only in case share one record: endings "/Org/Repo/pull/7" and
// "/org/repo/pull/7" give the same key. A local key holds a path, where case can matter, so it is
// kept as it is. The prefix test itself is case-sensitive.
std::string PullRequestAutomation::key(std::string_view url) {
    if (url.starts_with("local:"))
        return std::string(url);
    return unicode::lowercased(url);
}

// Only defaults that are set replace the record's values; an unset one leaves the current choice
// alone. The default bot goes into preferredReviewBot, which reviewBot() consults before the
// historical CodeRabbit flag.
PullRequestAutomation
PullRequestAutomation::applying(const std::optional<RepositoryFeedbackDefaults>& defaults) const {
    PullRequestAutomation copy = *this;
    if (defaults) {
        if (defaults->reviewer)
            copy.reviewer = defaults->reviewer;
        if (defaults->reviewBot)
            copy.preferredReviewBot = defaults->reviewBot;
    }
    return copy;
}

Json toJson(const PullRequestAutomation& record) {
    Json object = Json::object();
    json::set(object, "repositoryPath", record.repositoryPath);
    json::set(object, "number", record.number);
    json::set(object, "url", record.url);
    json::setOptional(object, "localWorktreePath", record.localWorktreePath);
    json::setOptional(object, "feedbackWorktreePath", record.feedbackWorktreePath);
    json::set(object, "isAutomatic", record.isAutomatic);
    json::setOptional(object, "preparingExistingWork", record.preparingExistingWork);
    // Optional members with their own toJson are tested first, since an empty optional must not be
    // dereferenced. Their key is then left out, which the reader takes as unset.
    if (record.loopResult)
        json::set(object, "loopResult", toJson(*record.loopResult));
    json::set(object, "roundLimit", record.roundLimit);
    json::set(object, "roundsStarted", record.roundsStarted);
    if (record.localRounds)
        json::set(object, "localRounds", toJson(*record.localRounds));
    json::set(object, "autofixCopilot", record.autofixCopilot);
    json::setOptional(object, "codeRabbitEnabled", record.codeRabbitEnabled);
    // The test is for the map's presence, not its content, so an empty map is still written.
    if (record.botRequests)
        json::set(
            object, "botRequests",
            reviewBotMapToJson(*record.botRequests, [](const BotReviewRequest& r) { return toJson(r); }));
    if (record.preferredReviewBot)
        json::set(object, "preferredReviewBot", toJson(*record.preferredReviewBot));
    if (record.reviewer)
        json::set(object, "reviewer", toJson(*record.reviewer));
    json::set(object, "repeatLocalReview", record.repeatLocalReview);
    json::setOptional(object, "copilotHead", record.copilotHead);
    json::setOptional(object, "copilotRequestedAt", record.copilotRequestedAt);
    if (record.collection)
        json::set(object, "collection", toJson(*record.collection));
    json::set(object, "autofixLocalReviews", record.autofixLocalReviews);
    json::set(object, "autofixCI", record.autofixCI);
    json::set(object, "autofixReviews", record.autofixReviews);
    json::set(object, "pushAutomatically", record.pushAutomatically);
    json::set(object, "pending", record.pending);
    json::set(object, "lastResult", record.lastResult);
    json::set(object, "handledEvents", toJson(record.handledEvents));
    json::set(object, "resolutions", toJson(record.resolutions));
    if (record.attempt)
        json::set(object, "attempt", toJson(*record.attempt));
    if (record.failedPush)
        json::set(object, "failedPush", toJson(*record.failedPush));
    json::setOptional(object, "pushedCommit", record.pushedCommit);
    json::setOptional(object, "pushedFrom", record.pushedFrom);
    // An empty log is written as an empty array and an absent one writes no key. Joining the two
    // cases would make a record differ from itself after a reload.
    if (record.activityLog) {
        Json log = Json::array();
        for (const auto& activity : *record.activityLog)
            log.push_back(toJson(activity));
        json::set(object, "activityLog", std::move(log));
    }
    return object;
}

PullRequestAutomation pullRequestAutomationFromJson(const Json& value) {
    json::asObject(value, "pull-request automation");
    // These three values identify the record and have no defaults, so a missing one throws before
    // anything else is read.
    PullRequestAutomation record(json::requireString(value, "repositoryPath"),
                                 json::requireInt(value, "number"), json::requireString(value, "url"));
    record.localWorktreePath = json::optionalString(value, "localWorktreePath");
    record.feedbackWorktreePath = json::optionalString(value, "feedbackWorktreePath");
    record.isAutomatic = json::optionalBool(value, "isAutomatic").value_or(false);
    // Kept optional rather than reduced to false, because equality tells an unset value from a
    // stored false. The same holds for codeRabbitEnabled below.
    record.preparingExistingWork = json::optionalBool(value, "preparingExistingWork");
    if (json::has(value, "loopResult"))
        record.loopResult = feedbackLoopResultFromJson(value["loopResult"]);
    // The fallbacks here and below repeat the member initializers in the struct. Change them
    // together, or a record read from a sparse object will no longer match a new one. Out-of-range
    // limits are accepted as stored and clamped where they are used.
    record.roundLimit = json::optionalInt(value, "roundLimit").value_or(1);
    record.roundsStarted = json::optionalInt(value, "roundsStarted").value_or(0);
    if (json::has(value, "localRounds"))
        record.localRounds = localAutofixRoundsFromJson(value["localRounds"]);
    record.autofixCopilot = json::optionalBool(value, "autofixCopilot").value_or(false);
    record.codeRabbitEnabled = json::optionalBool(value, "codeRabbitEnabled");
    if (json::has(value, "botRequests"))
        record.botRequests = reviewBotMapFromJson<BotReviewRequest>(
            value["botRequests"], [](const Json& request) { return botReviewRequestFromJson(request); });
    if (json::has(value, "preferredReviewBot"))
        record.preferredReviewBot = reviewBotFromJson(value["preferredReviewBot"]);
    if (json::has(value, "reviewer"))
        record.reviewer = agentKindFromJson(value["reviewer"]);
    record.repeatLocalReview = json::optionalBool(value, "repeatLocalReview").value_or(false);
    // Still read because botRequest() falls back to these two fields when the map has no Copilot
    // entry.
    record.copilotHead = json::optionalString(value, "copilotHead");
    record.copilotRequestedAt = json::optionalDate(value, "copilotRequestedAt");
    if (json::has(value, "collection"))
        record.collection = localFeedbackCollectionFromJson(value["collection"]);
    // With these keys and the bot choices all missing, no source is selected and canStartRound()
    // returns false, even if isAutomatic was stored as true.
    record.autofixLocalReviews = json::optionalBool(value, "autofixLocalReviews").value_or(false);
    record.autofixCI = json::optionalBool(value, "autofixCI").value_or(false);
    record.autofixReviews = json::optionalBool(value, "autofixReviews").value_or(false);
    record.pushAutomatically = json::optionalBool(value, "pushAutomatically").value_or(false);
    record.pending = json::optionalString(value, "pending").value_or("");
    record.lastResult = json::optionalString(value, "lastResult").value_or("");
    // A missing key leaves the empty set from the member initializer.
    if (json::has(value, "handledEvents"))
        record.handledEvents = stringSetFromJson(value["handledEvents"], "handledEvents");
    if (json::has(value, "resolutions"))
        record.resolutions = pendingThreadResolutionsFromJson(value["resolutions"], "resolutions");
    // A malformed nested value throws out of this function, so the caller gets no partly filled
    // record.
    if (json::has(value, "attempt"))
        record.attempt = autofixAttemptFromJson(value["attempt"]);
    if (json::has(value, "failedPush"))
        record.failedPush = failedAutofixPushFromJson(value["failedPush"]);
    record.pushedCommit = json::optionalString(value, "pushedCommit");
    record.pushedFrom = json::optionalString(value, "pushedFrom");
    // The log is taken at its stored length. recordActivity() applies the limit the next time it
    // adds a line.
    record.activityLog = json::optionalArray<FeedbackActivity>(
        value, "activityLog", [](const Json& entry) { return feedbackActivityFromJson(entry); });
    return record;
}

} // namespace corvanta
