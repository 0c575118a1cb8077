/*
 * Checks how an AppMetadata record is turned into JSON text and read back. Most tests pass a
 * fixture record or a small document through toJson, json::dump, json::parse and
 * appMetadataFromJson, then compare records or text. Reading is strict: one malformed entry fails
 * the whole record, except under pullRequestAutomation, where such entries are set aside and
 * written out again unchanged. Whatever the text cannot hold, such as fractions of a second, is
 * lost on the way.
 */
#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaDataTests/State/StateFixtures.h"

#include <gtest/gtest.h>
#include <set>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Must equal the set of names an empty record writes, so a member added to the JSON needs an entry
// here and a non-empty value in filledMetadata. The order in this list does not matter.
const std::set<std::string> allMembers = {"localReviews",
                                          "pullRequestAutomation",
                                          "repositoryFeedbackDefaults",
                                          "scheduledPrompts",
                                          "hostDirectories",
                                          "fetchedAt",
                                          "queuedCache",
                                          "mergeQueueCapability",
                                          "directPushCapability",
                                          "discoveredModels",
                                          "discoveredModelsVersion",
                                          "etags",
                                          "pendingChecks",
                                          "pendingSince",
                                          "terminalSchemes",
                                          "gitFetchedAt",
                                          "requiredChecksCache",
                                          "labelsCache",
                                          "stackFacts",
                                          "stackExclusions",
                                          "lastSeen",
                                          "seenAt",
                                          "conversationBackupAt",
                                          "unreadMarks",
                                          "pullRequestCache",
                                          "organisations",
                                          "ownerRepositories",
                                          "openIssuesCache",
                                          "openPullRequestsCache",
                                          "prompts",
                                          "arguments",
                                          "agentVersions",
                                          "sessionsByWorktree",
                                          "resumeIDs",
                                          "cachedSidebar",
                                          "pullRequestListsCache",
                                          "conversationCache",
                                          "enrichedSummaryCache",
                                          "threadsCache",
                                          "pullRequestDrafts",
                                          "intentionallyClosed"};

// Goes through real text and not just the JSON value, so losses and escapes of the written form
// take part in the comparison.
AppMetadata reread(const AppMetadata& metadata) {
    return appMetadataFromJson(json::parse(json::dump(toJson(metadata))));
}

// Object keys must appear in ascending order at every level of the written text.
void expectSortedKeys(const nlohmann::ordered_json& value, const std::string& where) {
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The first key has no predecessor; without the flag an empty first key would fail
            // against the empty starting value.
            EXPECT_TRUE(first || previous < it.key()) << where << ": " << previous << " before " << it.key();
            previous = it.key();
            first = false;
            expectSortedKeys(it.value(), where + "/" + it.key());
        }
    } else if (value.is_array()) {
        // Array elements may stand in any order, but objects inside them are still checked.
        for (const auto& element : value)
            expectSortedKeys(element, where + "[]");
    }
}

TEST(AppMetadata, EmptyRecordWritesEveryMemberEmpty) {
    Json written = json::parse(json::dump(toJson(AppMetadata())));
    std::set<std::string> names;
    for (auto it = written.begin(); it != written.end(); ++it) {
        names.insert(it.key());
        // A JSON null counts as empty too, so the type is tested as well: each member has to be
        // written as an object or an array.
        EXPECT_TRUE(it.value().empty() && (it.value().is_object() || it.value().is_array())) << it.key();
    }
    EXPECT_EQ(names, allMembers);
    // Members missing from the document read as empty, so `{}` gives the default record.
    EXPECT_EQ(appMetadataFromJson(Json::object()), AppMetadata());
}

TEST(AppMetadata, EveryMemberRoundTrips) {
    AppMetadata filled = filledMetadata();
    Json written = toJson(filled);
    // A member left empty by the fixture would survive the round trip even if it were never read,
    // so each one must hold something.
    for (const auto& name : allMembers)
        EXPECT_FALSE(written.at(name).empty()) << name << " is not filled by the fixture";
    // Equality holds only while the fixture's dates fall on whole seconds, since fractions are not
    // written.
    EXPECT_EQ(reread(filled), filled);
    // Each member on its own survives too, and differs from the empty record.
    for (const auto& name : allMembers) {
        // A document with a single member shows that reading it depends on no other. The
        // inequality below catches a member that the reader ignores, and the text comparison
        // catches one that comes back altered.
        Json alone = Json::object();
        alone[name] = written.at(name);
        AppMetadata read = appMetadataFromJson(alone);
        EXPECT_NE(read, AppMetadata()) << name;
        EXPECT_EQ(json::dump(toJson(read)[name]), json::dump(written.at(name))) << name;
    }
}

TEST(AppMetadata, WrittenTextIsSortedCompactWithWholeSecondsAndEscapedSlashes) {
    AppMetadata metadata = filledMetadata(stamp(0).adding(0.625));
    std::string text = json::dump(toJson(metadata));
    // The ordered type keeps keys as they stand in the text; plain nlohmann::json would sort them
    // itself, and the check could not fail.
    expectSortedKeys(nlohmann::ordered_json::parse(text), "");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Works as a test for compact output only while no text in the fixture contains a colon
    // followed by a space.
    EXPECT_EQ(text.find(": "), std::string::npos);
    // The slash in the key `/r` is written as `\/`, which JSON reads back as a plain slash.
    EXPECT_NE(text.find(R"("gitFetchedAt":{"\/r":"2025-03-04T05:06:03Z"})"), std::string::npos) << text;
    EXPECT_EQ(text.find(".625"), std::string::npos);
    // Read back, the dates have lost their fraction, so the record differs from the one written.
    AppMetadata read = reread(metadata);
    EXPECT_NE(read, metadata);
    // Rounding 0.625 would give the next second. Equality with stamp(0) shows that the fraction is
    // cut off.
    EXPECT_EQ(read, filledMetadata(stamp(0)));
}

TEST(AppMetadata, NullAndUnknownMembers) {
    // A null in place of a whole member counts as absent, whereas a null entry inside prompts
    // fails, as the next test shows.
    auto read =
        appMetadataFromJson(json::parse(R"({"fetchedAt":null,"prompts":{"s":"Fix it"},"futureThing":[1]})"));
    AppMetadata expected;
    expected.prompts = {{"s", "Fix it"}};
    EXPECT_EQ(read, expected);
    // Unknown members are not carried along: reading a record and writing it again drops them.
    EXPECT_EQ(json::dump(toJson(read)).find("futureThing"), std::string::npos);
}

TEST(AppMetadata, AnyBadEntryOutsideAutomationFailsTheRecord) {
    // The texts break the record in different ways: a top level that is no object, a value of the
    // wrong type, an entry lacking required fields, a date with a fraction. Numbers are not
    // converted either: 1.5 and true are refused as integers, and so is 9223372036854775808, one
    // more than a signed 64-bit integer can hold.
    const char* cases[] = {
        "[]",
        "3",
        "null",
        R"({"gitFetchedAt":{"/r":5}})",
        R"({"gitFetchedAt":{"/r":"2025-03-04T05:06:07.5Z"}})",
        R"({"gitFetchedAt":{"/r":"yesterday"}})",
        R"({"gitFetchedAt":[]})",
        R"({"prompts":{"s":null}})",
        R"({"prompts":"s"})",
        R"({"unreadMarks":{}})",
        R"({"unreadMarks":["/wt",1]})",
        R"({"queuedCache":{"/r":[1.5]}})",
        R"({"queuedCache":{"/r":[true]}})",
        R"({"queuedCache":{"/r":[9223372036854775808]}})",
        R"({"mergeQueueCapability":{"/r":1}})",
        R"({"hostDirectories":{"/r":"/h"}})",
        R"({"cachedSidebar":[{"name":"n"}]})",
        R"({"conversationCache":{"k":{"body":5}}})",
        R"({"threadsCache":{"k":{"threads":[]}}})",
        R"({"pullRequestDrafts":{"k":{"title":"t","body":"b"}}})",
        R"({"scheduledPrompts":[{"id":"x"}]})",
        R"({"scheduledPrompts":{}})",
        R"({"localReviews":{"/wt":{}}})",
        R"({"repositoryFeedbackDefaults":{"/r":{"reviewer":"gemini"}}})",
        R"({"repositoryFeedbackDefaults":{"/r":{"reviewBot":5}}})",
        R"({"pullRequestCache":{"/r#b":{"number":"5","title":"t","url":"u","headBranch":"b"}}})",
        R"({"openPullRequestsCache":{"/r":{}}})",
        R"({"openIssuesCache":{"/r":[{"number":1}]}})",
        R"({"openIssuesCache":{"/r":[{"number":"1","title":"t"}]}})",
        R"({"pullRequestListsCache":{"k":{"summaries":[]}}})",
        R"({"enrichedSummaryCache":{"k":{"savedAt":"2025-03-04T05:06:07Z"}}})",
        R"({"stackFacts":{"/wt":{"fingerprint":"f","requiresSigning":true,"savedAt":"2025-03-04T05:06:07Z"}}})",
    };
    for (const char* text : cases)
        EXPECT_THROW(appMetadataFromJson(json::parse(text)), JsonError) << text;
}

TEST(AppMetadata, BadAutomationEntriesAreKeptAsideAndTheRestRead) {
    Json good = toJson(sampleAutomation());
    // Complete apart from one value of the wrong type, so it fails for that reason and not for a
    // missing field.
    Json wrongType = good;
    wrongType["isAutomatic"] = "yes";
    Json document = Json::object();
    // One readable entry beside four that fail in different ways. The null entry is kept aside
    // like the others and not treated as absent.
    document["pullRequestAutomation"] = {{"good", good},
                                         {"missing", {{"number", 1}}},
                                         {"wrong", wrongType},
                                         {"text", "nothing"},
                                         {"null", nullptr}};
    document["prompts"] = {{"s", "kept"}};
    AppMetadata read = appMetadataFromJson(document);
    EXPECT_EQ(read.pullRequestAutomation,
              (AppMetadata::Map<PullRequestAutomation>{{"good", sampleAutomation()}}));
    // The entries set aside are held as raw JSON under their own keys, with nothing filled in or
    // removed.
    EXPECT_EQ(
        read.unreadAutomation,
        (AppMetadata::Map<Json>{
            {"missing", {{"number", 1}}}, {"wrong", wrongType}, {"text", "nothing"}, {"null", nullptr}}));
    EXPECT_EQ(read.prompts.at("s"), "kept");
    // Written, they stand among the others as they were read.
    EXPECT_EQ(toJson(read)["pullRequestAutomation"], document["pullRequestAutomation"]);

    // If the member itself is no object, there are no keyed entries to set aside: both maps stay
    // empty, the value is dropped, and the rest of the record still reads.
    for (Json member : {Json::array({good}), Json(5), Json("map")}) {
        document["pullRequestAutomation"] = member;
        read = appMetadataFromJson(document);
        EXPECT_TRUE(read.pullRequestAutomation.empty()) << member;
        EXPECT_TRUE(read.unreadAutomation.empty()) << member;
        EXPECT_EQ(read.prompts.at("s"), "kept");
    }
}

TEST(AppMetadata, ListOrderCountsButMapFillOrderDoesNot) {
    AppMetadata a, b;
    // Swapping the two paths makes a different record, as these marks are compared position by
    // position.
    a.unreadMarks = {"/x", "/y"};
    b.unreadMarks = {"/y", "/x"};
    EXPECT_NE(a, b);
    AppMetadata c, d;
    // Filled in opposite orders, the two maps hold the same pairs and must compare equal.
    c.prompts["a"] = "1";
    c.prompts["b"] = "2";
    d.prompts["b"] = "2";
    d.prompts["a"] = "1";
    EXPECT_EQ(c, d);
}

} // namespace
