/*
 * Pins the stored JSON form of a PullRequestAutomation record: which keys get written, what an
 * absent or null key turns into, and which malformed values make the reader throw JsonError. The
 * cases start either from a JSON text holding three keys or from a record with its optional
 * members filled in. A typical test changes a key of the parsed object, reads it back and compares
 * the result with a record built directly. Two tests near the end leave reading aside and cover
 * the storage key and the merging of repository defaults.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Kind = AutofixAttempt::Kind;

// The smallest input that still reads. WrongFormsFailTheWholeRecord shows that taking out any one
// of these three keys throws, so tests that add or null other keys start from here.
const char* const requiredKeys =
    R"({"repositoryPath":"/repos/app","number":42,"url":"https://github.com/Owner/App/pull/42"})";

// The id is the one thing that differs between calls. fullRecord nests three attempts, "L" in the
// local rounds, "A" in the record itself and "F" in the failed push, so a reader that mixed them
// up would break the equality check.
AutofixAttempt attempt(std::string id) {
    AutofixAttempt a;
    a.id = std::move(id);
    a.sources = {Kind::checks, Kind::reviews};
    a.head = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    a.remoteHead = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    a.localThreadIDs = {"L1"};
    a.branch = "feature";
    a.worktreePath = "/work/app-feature";
    a.sessionName = "corvanta--app--feature--codex";
    a.paneID = "%3";
    a.threads = {{"PRRT_9", {"aaaa", "C_1", false}}};
    a.hasObservedTurn = true;
    return a;
}

// Sets the optional members and gives the flags and round counts values other than their defaults;
// a field left at its default would survive a round trip even if it were not written at all. A new
// stored field has to be set here too, and the key count of 33 in EveryFieldRoundTrips raised with
// it.
PullRequestAutomation fullRecord() {
    PullRequestAutomation r("/repos/app", 42, "https://github.com/Owner/App/pull/42");
    r.localWorktreePath = "/work/app-feature";
    r.feedbackWorktreePath = "/work/app-feature";
    r.isAutomatic = true;
    // False is a stored value here, not the same as unset: the member is optional, and a writer
    // that skipped false would lose it.
    r.preparingExistingWork = false;
    r.loopResult = FeedbackLoopResult::failed;
    r.roundLimit = 3;
    r.roundsStarted = 2;
    r.localRounds = LocalAutofixRounds{
        .limit = 2, .started = 1, .isComplete = true, .lastAttempt = attempt("L"), .commit = "cccc"};
    r.autofixCopilot = true;
    r.codeRabbitEnabled = false;
    // One request has its three members set and the other has none, so writing covers both a full
    // object and the empty one that remains when absent members are left out.
    r.botRequests = std::map<ReviewBot, BotReviewRequest>{
        {ReviewBot::copilot,
         {.head = "h1", .date = Date::fromUtc(2025, 5, 6, 7, 8, 9), .previousCompletion = "R1"}},
        {ReviewBot::codeRabbit,
         {.head = std::nullopt, .date = std::nullopt, .previousCompletion = std::nullopt}},
    };
    r.preferredReviewBot = ReviewBot::codeRabbit;
    r.reviewer = AgentKind::codexCLI;
    r.repeatLocalReview = true;
    r.copilotHead = "old";
    r.copilotRequestedAt = Date::fromUtc(2024, 1, 1);
    LocalReview review(AgentKind::codexCLI, "snapshot", "rev",
                       {ReviewThread::make("F1", "src/a.cpp", 12, false,
                                           {ReviewThreadComment::make("Codex", "Off by one")})});
    LocalFeedbackCollection collection;
    collection.id = "C";
    collection.revision = "rev";
    collection.configuration = "Codex";
    collection.isPending = false;
    collection.review = review;
    collection.failure = "timed out";
    r.collection = collection;
    r.autofixLocalReviews = true;
    r.autofixCI = true;
    r.autofixReviews = true;
    r.pushAutomatically = true;
    r.pending = "Waiting for CI";
    r.lastResult = "Pushed abc";
    r.handledEvents = {"123", "comment:5", "commit:aaaa"};
    r.resolutions = {{"PRRT_1", {"aaaa", "C_2", true}}};
    r.attempt = attempt("A");
    r.failedPush = FailedAutofixPush::made("refused", attempt("F"), "dddd");
    r.pushedCommit = "eeee";
    r.pushedFrom = "ffff";
    r.activityLog = std::vector<FeedbackActivity>{FeedbackActivity::made("one", Date::fromUtc(2025, 1, 1)),
                                                  FeedbackActivity::made("two", Date::fromUtc(2025, 1, 2))};
    return r;
}

// Returns the keys in the object's own iteration order, so comparing them with a literal list
// checks the order as well as the names.
std::vector<std::string> jsonKeysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The three required keys become sixteen on writing. The thirteen gained are seven flags, the two
// round counts, two texts, and the empty handledEvents and resolutions. Optional members that are
// unset stay out of the output.
TEST(PullRequestAutomation, RequiredKeysAloneReadAsANewRecordAndGainExactlyTheAlwaysWrittenKeys) {
    auto record = pullRequestAutomationFromJson(json::parse(requiredKeys));
    EXPECT_EQ(record, PullRequestAutomation("/repos/app", 42, "https://github.com/Owner/App/pull/42"));
    EXPECT_EQ(record.roundLimit, 1);
    EXPECT_EQ(record.roundsStarted, 0);
    EXPECT_FALSE(record.isAutomatic || record.autofixCopilot || record.repeatLocalReview ||
                 record.autofixLocalReviews || record.autofixCI || record.autofixReviews ||
                 record.pushAutomatically);
    // Absence has to stay nullopt and not become an empty log, because the two are written
    // differently.
    EXPECT_EQ(record.activityLog, std::nullopt);
    EXPECT_EQ(record.collection, std::nullopt);

    auto written = toJson(record);
    EXPECT_EQ(jsonKeysOf(written),
              (std::vector<std::string>{
                  "autofixCI", "autofixCopilot", "autofixLocalReviews", "autofixReviews", "handledEvents",
                  "isAutomatic", "lastResult", "number", "pending", "pushAutomatically", "repeatLocalReview",
                  "repositoryPath", "resolutions", "roundLimit", "roundsStarted", "url"}));
    // Compares the exact text, which also fixes the alphabetical key order and the escaping of
    // slashes: in a raw string the backslash before each slash is a real character of the output.
    EXPECT_EQ(
        json::dump(written),
        R"({"autofixCI":false,"autofixCopilot":false,"autofixLocalReviews":false,"autofixReviews":false,)"
        R"("handledEvents":[],"isAutomatic":false,"lastResult":"","number":42,"pending":"",)"
        R"("pushAutomatically":false,"repeatLocalReview":false,"repositoryPath":"\/repos\/app",)"
        R"("resolutions":{},"roundLimit":1,"roundsStarted":0,)"
        R"("url":"https:\/\/github.com\/Owner\/App\/pull\/42"})");
}

TEST(PullRequestAutomation, EveryFieldRoundTrips) {
    auto record = fullRecord();
    auto text = json::dump(toJson(record));
    auto read = pullRequestAutomationFromJson(json::parse(text));
    // Equality is checked on the parsed record, and the JSON text is printed on failure to show
    // what was read.
    EXPECT_EQ(read, record) << text;
    // The sixteen keys that are written regardless plus the seventeen optional ones that
    // fullRecord sets.
    EXPECT_EQ(jsonKeysOf(toJson(record)).size(), 33u);
    // Writing the read record again must give the same text, which catches a difference that the
    // record's own comparison might not look at.
    EXPECT_EQ(json::dump(toJson(read)), text);
}

// The map is written as a flat array of bot, request, bot, request and not as an object. The pairs
// follow the map's key order, with copilot first, and a request without members becomes {} and
// keeps its place, since dropping it would leave the array with an odd length.
TEST(PullRequestAutomation, BotRequestsAreOneAlternatingArrayInBotOrder) {
    auto written = toJson(fullRecord());
    EXPECT_EQ(
        json::dump(written["botRequests"]),
        R"(["copilot",{"date":"2025-05-06T07:08:09Z","head":"h1","previousCompletion":"R1"},"codeRabbit",{}])");
}

// An empty log is written as [] and an unset one has no key. The two optional flags likewise have
// three states, and false must not come back as unset.
TEST(PullRequestAutomation, EmptyActivityLogDiffersFromAbsentAndThreeStateFlagsSurvive) {
    PullRequestAutomation record("/r", 1, "u");
    record.activityLog = std::vector<FeedbackActivity>{};
    record.preparingExistingWork = false;
    record.codeRabbitEnabled = false;
    auto written = toJson(record);
    EXPECT_EQ(json::dump(written["activityLog"]), "[]");
    auto read = pullRequestAutomationFromJson(written);
    EXPECT_EQ(read, record);
    ASSERT_TRUE(read.activityLog.has_value());
    EXPECT_TRUE(read.activityLog->empty());
    EXPECT_EQ(read.preparingExistingWork, false);
    EXPECT_EQ(read.codeRabbitEnabled, false);
    // Shows that equality tells these states apart from a new record's. If it ignored them, the
    // earlier comparison of read and record would pass without proving anything.
    EXPECT_NE(read, PullRequestAutomation("/r", 1, "u"));
}

// The reader neither clamps nor rounds: a large number, a limit of 7 and a limit of 0 come back as
// they were stored.
TEST(PullRequestAutomation, StoredValuesAreTakenAsStored) {
    auto object = json::parse(requiredKeys);
    // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992 and the
    // comparison below would fail.
    object["number"] = 9007199254740993; // beyond a double's exact range
    object["roundLimit"] = 7;
    object["roundsStarted"] = 0;
    auto record = pullRequestAutomationFromJson(object);
    EXPECT_EQ(record.number, 9007199254740993);
    EXPECT_EQ(record.roundLimit, 7);
    // The default of 1 stands in for a missing or null limit, not for a stored 0.
    object["roundLimit"] = 0;
    EXPECT_EQ(pullRequestAutomationFromJson(object).roundLimit, 0);
    // The digits must appear in full in the output too, so the number may not be written in
    // exponent form or by way of a double.
    EXPECT_EQ(json::dump(toJson(record)).find("9007199254740993") != std::string::npos, true);
}

// Null is accepted for plain members as well as optional ones: roundLimit falls back to 1,
// isAutomatic to false and handledEvents to empty. The three required keys are not part of the
// list.
TEST(PullRequestAutomation, NullKeysReadAsAbsent) {
    auto object = json::parse(requiredKeys);
    for (const char* key :
         {"localWorktreePath", "isAutomatic", "preparingExistingWork", "loopResult", "roundLimit",
          "localRounds", "botRequests", "preferredReviewBot", "reviewer", "copilotRequestedAt", "collection",
          "pending", "handledEvents", "resolutions", "attempt", "failedPush", "activityLog"})
        object[key] = nullptr;
    EXPECT_EQ(pullRequestAutomationFromJson(object),
              PullRequestAutomation("/repos/app", 42, "https://github.com/Owner/App/pull/42"));
}

// Checks that an extra key does not stop the record from loading. It makes no promise that the key
// survives the next write.
TEST(PullRequestAutomation, KeysItDoesNotKnowAreIgnored) {
    auto object = json::parse(requiredKeys);
    object["somethingNew"] = Json::array({1, 2});
    EXPECT_NO_THROW(pullRequestAutomationFromJson(object));
}

// Sources are read leniently: "ci" becomes checks, and the two remaining words leave nothing but
// unavailable in the set, so three strings end as two members. Unknown words for loopResult,
// reviewer or a bot throw instead, as the next test shows.
TEST(PullRequestAutomation, AnUnknownFeedbackKindInsideAnAttemptIsNoFailure) {
    auto object = toJson(fullRecord());
    object["attempt"]["sources"] = Json::array({"ci", "later", "other"});
    auto record = pullRequestAutomationFromJson(object);
    EXPECT_EQ(record.attempt->sources, (std::set<Kind>{Kind::checks, Kind::unavailable}));
}

// A wrong value fails the read as a whole, even deep inside a nested attempt or activity entry;
// the reader does not drop the bad part and go on. Numbers are not converted either: 4.5 is not
// cut to 4, and 18446744073709551615, which is 2^64 - 1 and above the largest signed 64-bit value,
// is refused and not wrapped to -1.
TEST(PullRequestAutomation, WrongFormsFailTheWholeRecord) {
    struct Case {
        const char* name;
        // Edits the object in place. It is handed a copy of the good record, so it may erase
        // nested keys that fullRecord is known to have set.
        std::function<void(Json&)> change;
    } cases[] = {
        {"no repositoryPath", [](Json& o) { o.erase("repositoryPath"); }},
        {"no number", [](Json& o) { o.erase("number"); }},
        {"no url", [](Json& o) { o.erase("url"); }},
        {"number as text", [](Json& o) { o["number"] = "42"; }},
        {"number with fraction", [](Json& o) { o["number"] = 4.5; }},
        {"number beyond 64 bits", [](Json& o) { o["number"] = 18446744073709551615u; }},
        {"isAutomatic as text", [](Json& o) { o["isAutomatic"] = "true"; }},
        {"roundLimit as bool", [](Json& o) { o["roundLimit"] = true; }},
        {"preparingExistingWork as number", [](Json& o) { o["preparingExistingWork"] = 1; }},
        {"loopResult in lower case", [](Json& o) { o["loopResult"] = "stopped"; }},
        {"unknown reviewer", [](Json& o) { o["reviewer"] = "Claude"; }},
        {"unknown preferred bot", [](Json& o) { o["preferredReviewBot"] = "coderabbit"; }},
        {"botRequests as object", [](Json& o) { o["botRequests"] = json::parse(R"({"copilot":{}})"); }},
        {"botRequests of odd length",
         [](Json& o) { o["botRequests"] = json::parse(R"(["copilot",{},"codeRabbit"])"); }},
        {"botRequests with unknown bot",
         [](Json& o) { o["botRequests"] = json::parse(R"(["sourcery",{}])"); }},
        {"botRequests with bad request",
         [](Json& o) { o["botRequests"] = json::parse(R"(["copilot",{"date":5}])"); }},
        {"copilotRequestedAt with fraction",
         [](Json& o) { o["copilotRequestedAt"] = "2025-01-01T00:00:00.250Z"; }},
        {"localRounds without isComplete",
         [](Json& o) { o["localRounds"] = json::parse(R"({"limit":1,"started":0})"); }},
        {"collection without id",
         [](Json& o) { o["collection"] = json::parse(R"({"revision":"r","configuration":"c"})"); }},
        {"attempt without paneID", [](Json& o) { o["attempt"].erase("paneID"); }},
        {"failedPush without commit", [](Json& o) { o["failedPush"].erase("commit"); }},
        {"activity entry without id", [](Json& o) { o["activityLog"][0].erase("id"); }},
        {"activityLog as object", [](Json& o) { o["activityLog"] = Json::object(); }},
        {"handledEvents as object", [](Json& o) { o["handledEvents"] = Json::object(); }},
        {"handledEvents holding a number", [](Json& o) { o["handledEvents"] = Json::array({1}); }},
        {"resolutions as array", [](Json& o) { o["resolutions"] = Json::array(); }},
        {"resolution without commentID", [](Json& o) { o["resolutions"]["PRRT_1"].erase("commentID"); }},
        {"pending as number", [](Json& o) { o["pending"] = 0; }},
        {"pushedCommit as bool", [](Json& o) { o["pushedCommit"] = false; }},
    };
    auto good = toJson(fullRecord());
    // The unchanged object has to read first. Otherwise the throws below could come from the
    // starting record and not from the change.
    ASSERT_NO_THROW(pullRequestAutomationFromJson(good));
    for (auto& c : cases) {
        // A fresh copy for each case keeps one case's damage out of the next.
        auto object = good;
        c.change(object);
        EXPECT_THROW(pullRequestAutomationFromJson(object), JsonError) << c.name;
    }
    EXPECT_THROW(pullRequestAutomationFromJson(Json::array()), JsonError);
}

// A bot named twice is no error, unlike an array of odd length. The second request replaces the
// first, so one entry with head "b" remains.
TEST(PullRequestAutomation, LaterBotRequestEntriesWin) {
    auto object = json::parse(requiredKeys);
    object["botRequests"] = json::parse(R"(["codeRabbit",{"head":"a"},"codeRabbit",{"head":"b"}])");
    auto record = pullRequestAutomationFromJson(object);
    ASSERT_TRUE(record.botRequests);
    EXPECT_EQ(record.botRequests->size(), 1u);
    EXPECT_EQ(record.botRequests->at(ReviewBot::codeRabbit).head, "b");
}

// The key is the URL in lower case, except that text starting with exactly "local:" is kept as it
// is, since it holds a path whose case may matter. "Local:" does not match that prefix and is
// lowered as a whole. Lowering reaches beyond ASCII, É to é, while ß stays.
TEST(PullRequestAutomation, StorageKeys) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://github.com/Owner/Repo/pull/7", "https://github.com/owner/repo/pull/7"},
        {"https://github.com/owner/repo/pull/7", "https://github.com/owner/repo/pull/7"},
        {"local:/Users/Me/Work/App", "local:/Users/Me/Work/App"},
        {"Local:/Users/Me", "local:/users/me"},
        {"https://github.com/ÉCOLE/Straße/pull/1", "https://github.com/école/straße/pull/1"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(PullRequestAutomation::key(c.url), c.key) << c.url;
}

// A default that is set replaces the record's choice, and one that is unset leaves it. Both
// members get a value first, so that an unset default wrongly copied over them would show.
TEST(PullRequestAutomation, ApplyingRepositoryDefaults) {
    PullRequestAutomation record("/r", 1, "u");
    record.reviewer = AgentKind::claudeCode;
    record.preferredReviewBot = ReviewBot::copilot;

    EXPECT_EQ(record.applying(std::nullopt), record);
    EXPECT_EQ(record.applying(RepositoryFeedbackDefaults{}), record);

    auto rabbit = record.applying(
        RepositoryFeedbackDefaults{.reviewer = std::nullopt, .reviewBot = ReviewBot::codeRabbit});
    EXPECT_EQ(rabbit.reviewer, AgentKind::claudeCode);
    EXPECT_EQ(rabbit.preferredReviewBot, ReviewBot::codeRabbit);

    // Starts from record again. That the bot is still copilot here also shows that the earlier
    // call returned a changed copy and left record alone.
    auto codex = record.applying(
        RepositoryFeedbackDefaults{.reviewer = AgentKind::codexCLI, .reviewBot = std::nullopt});
    EXPECT_EQ(codex.reviewer, AgentKind::codexCLI);
    EXPECT_EQ(codex.preferredReviewBot, ReviewBot::copilot);
}

// Bytes that are not UTF-8 are replaced on writing by U+FFFD, the bytes EF BF BD. The loss is
// permanent, so the values read back are compared with the replaced text and not with the original
// record.
TEST(PullRequestAutomation, InvalidUtf8TextStillWritesValidJson) {
    PullRequestAutomation record("/r", 1, "u");
    record.lastResult = "push failed: \xff";
    // 0xC3 opens a two-byte sequence that the end of the text cuts short, a different case from
    // 0xFF, which occurs nowhere in UTF-8.
    record.handledEvents = {"comment:\xc3"};
    record.resolutions = {{"thread\xfe", {"h", "c", false}}};
    auto text = json::dump(toJson(record));
    auto read = pullRequestAutomationFromJson(json::parse(text));
    EXPECT_EQ(read.lastResult, "push failed: \xEF\xBF\xBD");
    // Map keys go through the same replacement as values, so a lookup by the original bytes would
    // no longer find this entry.
    EXPECT_TRUE(read.resolutions.contains("thread\xEF\xBF\xBD"));
}

} // namespace
