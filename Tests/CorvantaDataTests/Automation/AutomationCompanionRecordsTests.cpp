/*
 * Checks the JSON form of the small records stored around an autofix attempt: loop results, round
 * counters, review requests, failed pushes, activity entries and repository defaults. Most tests
 * write a value, read it back and compare, then feed damaged objects that must throw JsonError.
 * Dates are stored in whole seconds and text must be valid UTF-8, so the made functions bring
 * values into that form first; otherwise a record in memory would differ from its stored copy.
 */
#include "CorvantaData/Automation/AutofixPushError.h"
#include "CorvantaData/Automation/BotReviewRequest.h"
#include "CorvantaData/Automation/FailedAutofixPush.h"
#include "CorvantaData/Automation/FeedbackActivity.h"
#include "CorvantaData/Automation/FeedbackLoopResult.h"
#include "CorvantaData/Automation/LocalAutofixRounds.h"
#include "CorvantaData/Automation/RepositoryFeedbackDefaults.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// The smallest attempt that can be nested in other records and read back equal. head and
// remoteHead share one value, and the optional fields stay empty.
AutofixAttempt smallAttempt() {
    AutofixAttempt attempt;
    attempt.id = "A";
    attempt.sources = {AutofixAttempt::Kind::checks};
    attempt.head = attempt.remoteHead = "h";
    attempt.branch = "b";
    attempt.worktreePath = "/w";
    attempt.sessionName = "s";
    attempt.paneID = "%1";
    return attempt;
}

// Returns the keys in iteration order, which the expected lists below take to be alphabetical, so
// a key in the wrong place fails as much as a missing one.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

TEST(FeedbackLoopResult, WordsAreCapitalisedAndExact) {
    EXPECT_EQ(toJson(FeedbackLoopResult::finished), "Finished");
    EXPECT_EQ(toJson(FeedbackLoopResult::stopped), "Stopped");
    EXPECT_EQ(toJson(FeedbackLoopResult::failed), "Failed");
    EXPECT_EQ(feedbackLoopResultFromJson(Json("Failed")), FeedbackLoopResult::failed);
    // Case matters, and an unknown word throws here, whereas an unknown source word in an attempt
    // reads as unavailable.
    EXPECT_THROW(feedbackLoopResultFromJson(Json("failed")), JsonError);
    EXPECT_THROW(feedbackLoopResultFromJson(Json(1)), JsonError);
}

TEST(LocalAutofixRounds, RoundTripsAndRequiresItsThreeCounters) {
    LocalAutofixRounds rounds{
        .limit = 7, .started = 2, .isComplete = true, .lastAttempt = smallAttempt(), .commit = "c"};
    EXPECT_EQ(localAutofixRoundsFromJson(json::parse(json::dump(toJson(rounds)))), rounds);

    // A default value has no lastAttempt or commit, and those two keys are then omitted instead of
    // being written as null.
    LocalAutofixRounds bare;
    EXPECT_EQ(keysOf(toJson(bare)), (std::vector<std::string>{"isComplete", "limit", "started"}));
    EXPECT_EQ(localAutofixRoundsFromJson(toJson(bare)), bare);

    // The first three texts each lack one counter. Then come wrong types: 1.5 is refused rather
    // than truncated, and 0 does not pass for false. In the last one the incomplete nested attempt
    // makes the whole record fail.
    const char* failing[] = {
        R"({"limit":1,"started":0})",
        R"({"limit":1,"isComplete":false})",
        R"({"started":0,"isComplete":false})",
        R"({"limit":1.5,"started":0,"isComplete":false})",
        R"({"limit":1,"started":0,"isComplete":0})",
        R"({"limit":1,"started":0,"isComplete":false,"commit":3})",
        R"({"limit":1,"started":0,"isComplete":false,"lastAttempt":{"id":"A"}})",
    };
    for (auto text : failing)
        EXPECT_THROW(localAutofixRoundsFromJson(json::parse(text)), JsonError) << text;
}

TEST(LocalAutofixRounds, CountersAre64Bit) {
    // The limit is the largest signed 64-bit value; held as a double it would become
    // 9223372036854775808 and miss the comparison. The negative started shows that reading does
    // not check the range.
    auto rounds = localAutofixRoundsFromJson(
        json::parse(R"({"limit":9223372036854775807,"started":-4,"isComplete":false})"));
    EXPECT_EQ(rounds.limit, INT64_MAX);
    EXPECT_EQ(rounds.started, -4);
    EXPECT_EQ(json::dump(toJson(rounds)), R"({"isComplete":false,"limit":9223372036854775807,"started":-4})");
}

TEST(BotReviewRequest, EveryKeyIsOptionalAndDatesKeepWholeSeconds) {
    // An empty object and a default request stand for each other, so a request with nothing set
    // costs no keys.
    EXPECT_EQ(botReviewRequestFromJson(Json::object()), BotReviewRequest{});
    EXPECT_EQ(json::dump(toJson(BotReviewRequest{})), "{}");

    BotReviewRequest request{
        .head = "h", .date = Date::fromUtc(2025, 3, 4, 5, 6, 7), .previousCompletion = "R_1"};
    EXPECT_EQ(json::dump(toJson(request)),
              R"({"date":"2025-03-04T05:06:07Z","head":"h","previousCompletion":"R_1"})");
    EXPECT_EQ(botReviewRequestFromJson(toJson(request)), request);

    // A date taken from the clock carries a fraction; the stored request has lost it, so only a
    // request made through `made` reads back equal.
    Date clock = Date::fromUtc(2025, 3, 4, 5, 6, 7).adding(0.75);
    // With 0.75 added, the clock is at 05:06:07.75; writing drops the fraction instead of rounding
    // to 05:06:08. The value read back is therefore unequal to raw, and code that compares the two
    // would see a change where there is none.
    BotReviewRequest raw{.head = "h", .date = clock, .previousCompletion = std::nullopt};
    EXPECT_NE(botReviewRequestFromJson(toJson(raw)), raw);
    EXPECT_EQ(botReviewRequestFromJson(toJson(raw)).date, Date::fromUtc(2025, 3, 4, 5, 6, 7));
    auto made = BotReviewRequest::made("h", clock, std::nullopt);
    EXPECT_EQ(botReviewRequestFromJson(toJson(made)), made);

    // Text with fractional seconds is refused on reading, not shortened the way writing shortens a
    // date.
    EXPECT_THROW(botReviewRequestFromJson(json::parse(R"({"date":"2025-03-04T05:06:07.5Z"})")), JsonError);
    EXPECT_THROW(botReviewRequestFromJson(json::parse(R"({"date":12})")), JsonError);
    EXPECT_THROW(botReviewRequestFromJson(json::parse(R"({"head":false})")), JsonError);
}

TEST(FailedAutofixPush, RoundTripsWithAnUpperCaseIdentifier) {
    // made supplies the identifier itself and starts with retryRequested false, so callers pass
    // just the message, the attempt and the commit.
    auto failure = FailedAutofixPush::made("remote refused", smallAttempt(), "c1");
    EXPECT_TRUE(isUuid(failure.id));
    EXPECT_FALSE(failure.retryRequested);
    auto written = toJson(failure);
    EXPECT_EQ(keysOf(written),
              (std::vector<std::string>{"attempt", "commit", "id", "message", "retryRequested"}));
    EXPECT_EQ(failedAutofixPushFromJson(json::parse(json::dump(written))), failure);

    // Identifiers written in lower case by other tools read as the canonical form.
    written["id"] = "6f1c2a34-5b6d-4e7f-8091-a2b3c4d5e6f7";
    EXPECT_EQ(failedAutofixPushFromJson(written).id, "6F1C2A34-5B6D-4E7F-8091-A2B3C4D5E6F7");
}

TEST(FailedAutofixPush, EveryKeyIsRequiredAndTheIdentifierMustBeAUuid) {
    auto good = toJson(FailedAutofixPush::made("m", smallAttempt(), "c"));
    // Each round erases one key from a copy of the same valid object, which shows that even
    // retryRequested has no default on reading.
    for (const char* key : {"id", "message", "retryRequested", "attempt", "commit"}) {
        auto object = good;
        object.erase(key);
        EXPECT_THROW(failedAutofixPushFromJson(object), JsonError) << key;
    }
    // The identifier has to be a real UUID and not just a string, and the text true does not pass
    // for a boolean.
    auto object = good;
    object["id"] = "not-a-uuid";
    EXPECT_THROW(failedAutofixPushFromJson(object), JsonError);
    object = good;
    object["retryRequested"] = "true";
    EXPECT_THROW(failedAutofixPushFromJson(object), JsonError);
}

TEST(FailedAutofixPush, InvalidUtf8InTheMessageIsReplacedWhenMade) {
    auto failure = FailedAutofixPush::made("error: \xff\xfe bad", smallAttempt(), "c");
    // Each of the two invalid bytes becomes its own U+FFFD, written EF BF BD in UTF-8. Because
    // this happens in made, the stored message equals the one in memory.
    EXPECT_EQ(failure.message, "error: \xEF\xBF\xBD\xEF\xBF\xBD bad");
    EXPECT_EQ(failedAutofixPushFromJson(json::parse(json::dump(toJson(failure)))), failure);
}

TEST(AutofixPushError, DescribesTheUnderlyingFailure) {
    // The message ends in a lone lead byte of a two-byte character, which also turns into one
    // U+FFFD. what() returns the same text as errorDescription.
    AutofixPushError error("abc", "git push failed \xc3");
    EXPECT_EQ(error.commit, "abc");
    EXPECT_EQ(error.errorDescription, "git push failed \xEF\xBF\xBD");
    EXPECT_STREQ(error.what(), "git push failed \xEF\xBF\xBD");
    // Without a description errorDescription stays empty, but what() still gives some text, so a
    // handler that logs only what() has something to show.
    AutofixPushError silent("abc", std::nullopt);
    EXPECT_EQ(silent.errorDescription, std::nullopt);
    EXPECT_STRNE(silent.what(), "");
}

TEST(FeedbackActivity, RoundTripsAndComparesFieldByField) {
    // The 0.4 seconds are dropped by made, so the date already equals the form it will be read
    // back in.
    Date now = Date::fromUtc(2026, 1, 2, 3, 4, 5).adding(0.4);
    auto entry = FeedbackActivity::made("Running feedback loop", now);
    EXPECT_TRUE(isUuid(entry.id));
    EXPECT_EQ(entry.date, Date::fromUtc(2026, 1, 2, 3, 4, 5));
    auto text = json::dump(toJson(entry));
    // The identifier is generated anew on each run, so the expected text is put together around
    // entry.id.
    EXPECT_EQ(text, R"({"date":"2026-01-02T03:04:05Z","id":")" + entry.id +
                        R"(","message":"Running feedback loop"})");
    auto read = feedbackActivityFromJson(json::parse(text));
    EXPECT_EQ(read, entry);
    // The copy keeps the identifier and the date, so equality must look at the message and not
    // just at the identifier.
    auto other = read;
    other.message = "x";
    EXPECT_NE(other, entry);
}

TEST(FeedbackActivity, EveryKeyIsRequired) {
    // Three texts lack one key each, and three hold a malformed identifier, an unreadable date or
    // a number as the message.
    const char* failing[] = {
        R"({"date":"2026-01-02T03:04:05Z","message":"m"})",
        R"({"id":"6F1C2A34-5B6D-4E7F-8091-A2B3C4D5E6F7","message":"m"})",
        R"({"id":"6F1C2A34-5B6D-4E7F-8091-A2B3C4D5E6F7","date":"2026-01-02T03:04:05Z"})",
        R"({"id":"x","date":"2026-01-02T03:04:05Z","message":"m"})",
        R"({"id":"6F1C2A34-5B6D-4E7F-8091-A2B3C4D5E6F7","date":"yesterday","message":"m"})",
        R"({"id":"6F1C2A34-5B6D-4E7F-8091-A2B3C4D5E6F7","date":"2026-01-02T03:04:05Z","message":1})",
    };
    for (auto text : failing)
        EXPECT_THROW(feedbackActivityFromJson(json::parse(text)), JsonError) << text;
}

TEST(RepositoryFeedbackDefaults, KeysAreWrittenOnlyWhenSet) {
    EXPECT_EQ(json::dump(toJson(RepositoryFeedbackDefaults{})), "{}");
    // The stored words are not always the enumerator names: AgentKind::codexCLI is written as
    // codex.
    RepositoryFeedbackDefaults defaults{.reviewer = AgentKind::codexCLI, .reviewBot = ReviewBot::codeRabbit};
    EXPECT_EQ(json::dump(toJson(defaults)), R"({"reviewBot":"codeRabbit","reviewer":"codex"})");
    EXPECT_EQ(repositoryFeedbackDefaultsFromJson(toJson(defaults)), defaults);
    EXPECT_EQ(repositoryFeedbackDefaultsFromJson(json::parse(R"({"reviewer":null})")),
              RepositoryFeedbackDefaults{});
    // Unknown words throw instead of being ignored, and letter case counts for reviewBot as well.
    EXPECT_THROW(repositoryFeedbackDefaultsFromJson(json::parse(R"({"reviewer":"gpt"})")), JsonError);
    EXPECT_THROW(repositoryFeedbackDefaultsFromJson(json::parse(R"({"reviewBot":"Copilot"})")), JsonError);
}

} // namespace
