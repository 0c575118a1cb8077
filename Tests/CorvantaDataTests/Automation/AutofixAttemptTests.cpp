/*
 * Pins the stored JSON form of autofix attempts and of the results that refer to them. Attempts
 * are filled in by hand or read from a minimal object, sent through toJson and
 * autofixAttemptFromJson, and compared as whole values, so a field lost in either direction shows
 * up as inequality. Reading is strict about required keys and value types, which end in JsonError,
 * but lenient about unknown source words and absent optional values. The result record tested last
 * has no optional keys.
 */
#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaData/Automation/AutofixResult.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Kind = AutofixAttempt::Kind;

// Gives the defaulted fields values that a missing key would not produce: remoteHead differs from
// head, pushClaimed is true, and hasObservedTurn is false rather than absent. A key dropped on
// writing therefore cannot be hidden by a default on reading. A new field needs such a telling
// value here too.
AutofixAttempt fullAttempt() {
    AutofixAttempt attempt;
    attempt.id = "6F1C2A34-5B6D-4E7F-8091-A2B3C4D5E6F7";
    attempt.sources = {Kind::checks, Kind::localReview, Kind::codeRabbit};
    attempt.head = "1111111111111111111111111111111111111111";
    attempt.remoteHead = "2222222222222222222222222222222222222222";
    attempt.localThreadIDs = {"finding-1", "finding-2"};
    attempt.branch = "feature/fix";
    attempt.worktreePath = "/work/repo-fix";
    attempt.sessionName = "corvanta--repo--feature-fix--claude";
    attempt.paneID = "%12";
    // The values of each thread are head, commentID and requested. A missing requested reads as
    // false, so the entry with true is the one that proves the flag is written.
    attempt.threads = {{"PRRT_1", {"1111", "c-9", true}}, {"finding-1", {"1111", "run-1", false}}};
    attempt.commitRequestedHead = "3333";
    attempt.hasObservedTurn = false;
    attempt.pushClaimed = true;
    return attempt;
}

// Holds just the seven keys without which reading fails; tests add or erase keys on their own
// copy. It has no remoteHead, so that value comes from head, here h1.
Json requiredOnly() {
    return json::parse(R"({"id":"A","sources":["ci"],"head":"h1","branch":"b","worktreePath":"/w",)"
                       R"("sessionName":"s","paneID":"%1"})");
}

TEST(AutofixAttempt, KindWordsAreExactAndUnknownWordsAreUnavailable) {
    struct Case {
        Kind kind;
        const char* word;
    } cases[] = {
        {Kind::checks, "ci"},
        {Kind::reviews, "reviews"},
        {Kind::localReview, "localReview"},
        {Kind::existingWork, "existingWork"},
        {Kind::copilot, "copilot"},
        {Kind::codeRabbit, "codeRabbit"},
        {Kind::githubReview, "githubReview"},
        {Kind::unavailable, "unavailable"},
    };
    // Both directions are checked, so no two kinds can share a word and no kind can be written as
    // a word that reads back as another.
    for (auto& c : cases) {
        EXPECT_EQ(rawValue(c.kind), c.word);
        EXPECT_EQ(autofixAttemptKindFromRawValue(c.word), c.kind) << c.word;
    }
    // The stored word for Kind::checks is ci, not the enumerator's name, and letter case counts,
    // so both of these fall to unavailable instead of throwing.
    EXPECT_EQ(autofixAttemptKindFromRawValue("checks"), Kind::unavailable);
    EXPECT_EQ(autofixAttemptKindFromRawValue("CI"), Kind::unavailable);
}

TEST(AutofixAttempt, RoundTripsEveryField) {
    auto attempt = fullAttempt();
    // Goes through dumped text rather than only the Json object, so escaping and parsing are
    // covered as well.
    auto text = json::dump(toJson(attempt));
    EXPECT_EQ(autofixAttemptFromJson(json::parse(text)), attempt) << text;
}

TEST(AutofixAttempt, RequiredKeysAloneReadWithDefaultsAndWriteEveryNonOptionalKey) {
    auto attempt = autofixAttemptFromJson(requiredOnly());
    EXPECT_EQ(attempt.remoteHead, "h1");
    EXPECT_TRUE(attempt.localThreadIDs.empty());
    EXPECT_TRUE(attempt.threads.empty());
    EXPECT_EQ(attempt.commitRequestedHead, std::nullopt);
    EXPECT_EQ(attempt.hasObservedTurn, std::nullopt);
    EXPECT_FALSE(attempt.pushClaimed);

    auto written = toJson(attempt);
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    // The two empty optionals, commitRequestedHead and hasObservedTurn, are left out, while empty
    // collections, false and the derived remoteHead are written. Keys come out in alphabetical
    // order, so a new non-optional key belongs at its sorted place here.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"branch", "head", "id", "localThreadIDs", "paneID", "pushClaimed",
                                        "remoteHead", "sessionName", "sources", "threads", "worktreePath"}));
    EXPECT_EQ(autofixAttemptFromJson(written), attempt);
}

// A null counts as a missing key, so remoteHead still falls back to head. hasObservedTurn has to
// keep false apart from absent; a plain bool would lose the third state.
TEST(AutofixAttempt, NullsReadAsAbsentAndObservedTurnKeepsThreeStates) {
    auto object = requiredOnly();
    object["remoteHead"] = nullptr;
    object["threads"] = nullptr;
    object["hasObservedTurn"] = nullptr;
    EXPECT_EQ(autofixAttemptFromJson(object).remoteHead, "h1");
    EXPECT_EQ(autofixAttemptFromJson(object).hasObservedTurn, std::nullopt);
    object["hasObservedTurn"] = false;
    EXPECT_EQ(autofixAttemptFromJson(object).hasObservedTurn, false);
    object["hasObservedTurn"] = true;
    EXPECT_EQ(autofixAttemptFromJson(object).hasObservedTurn, true);
}

TEST(AutofixAttempt, UnknownSourceWordsReadAsUnavailableAndDuplicatesCollapse) {
    auto object = requiredOnly();
    // Four words give two kinds: the ci entries merge, and someday and other both become
    // unavailable. Only the kind is kept, so the unknown words themselves are gone after reading.
    object["sources"] = Json::array({"ci", "someday", "ci", "other"});
    object["localThreadIDs"] = Json::array({"x", "x", "y"});
    auto attempt = autofixAttemptFromJson(object);
    EXPECT_EQ(attempt.sources, (std::set<Kind>{Kind::checks, Kind::unavailable}));
    EXPECT_EQ(attempt.localThreadIDs, (std::set<std::string>{"x", "y"}));
}

TEST(AutofixAttempt, MissingOrMistypedKeysFail) {
    // The first seven rows remove one required key each; the others keep the key but give it a
    // wrong type, either directly or inside a list or thread entry. The number 1 is not accepted
    // for a boolean.
    struct Case {
        const char* key;
        Json value; // null removes the key
    } cases[] = {
        {"id", nullptr},
        {"sources", nullptr},
        {"head", nullptr},
        {"branch", nullptr},
        {"worktreePath", nullptr},
        {"sessionName", nullptr},
        {"paneID", nullptr},
        {"id", 7},
        {"sources", "ci"},
        {"sources", Json::array({1})},
        {"remoteHead", false},
        {"localThreadIDs", Json::array({1})},
        {"threads", Json::array()},
        {"threads", Json{{"t", Json{{"head", "h"}}}}},
        {"hasObservedTurn", "yes"},
        {"pushClaimed", 1},
        {"commitRequestedHead", 5},
    };
    for (auto& c : cases) {
        // A new valid object for each row makes the one changed key the only possible cause of the
        // throw.
        auto object = requiredOnly();
        if (c.value.is_null())
            object.erase(c.key);
        else
            object[c.key] = c.value;
        EXPECT_THROW(autofixAttemptFromJson(object), JsonError) << c.key << " " << c.value.dump();
    }
    EXPECT_THROW(autofixAttemptFromJson(Json::array()), JsonError);
}

TEST(AutofixAttempt, ThreadResolutionsNeedHeadAndCommentIDButNotRequested) {
    auto object = requiredOnly();
    // A missing requested reads as false, but an entry without commentID makes the whole attempt
    // fail rather than being skipped.
    object["threads"] = json::parse(R"({"PRRT_1":{"head":"h","commentID":"c"}})");
    auto attempt = autofixAttemptFromJson(object);
    EXPECT_EQ(attempt.threads.at("PRRT_1"), (PendingThreadResolution{"h", "c", false}));
    object["threads"] = json::parse(R"({"PRRT_1":{"head":"h"}})");
    EXPECT_THROW(autofixAttemptFromJson(object), JsonError);
}

TEST(AutofixResult, AllKeysRequiredAndThreadIDsAreASet) {
    auto result = autofixResultFromJson(
        json::parse(R"({"attemptID":"A","head":"h","commit":"c","addressedThreadIDs":["t1","t2","t1"]})"));
    // The repeated t1 collapses, so three listed IDs compare equal to a set of two.
    EXPECT_EQ(result, (AutofixResult{"A", "h", "c", {"t1", "t2"}}));
    EXPECT_EQ(autofixResultFromJson(toJson(result)), result);

    // An empty list is a valid answer, unlike a missing one, which is the first failing text
    // below.
    EXPECT_TRUE(autofixResultFromJson(json::parse(R"({"attemptID":"A","head":"h","commit":"c",)"
                                                  R"("addressedThreadIDs":[]})"))
                    .addressedThreadIDs.empty());
    const char* failing[] = {
        R"({"attemptID":"A","head":"h","commit":"c"})",
        R"({"attemptID":"A","head":"h","addressedThreadIDs":[]})",
        R"({"head":"h","commit":"c","addressedThreadIDs":[]})",
        R"({"attemptID":"A","commit":"c","addressedThreadIDs":[]})",
        R"({"attemptID":"A","head":"h","commit":"c","addressedThreadIDs":"t1"})",
        R"({"attemptID":"A","head":"h","commit":"c","addressedThreadIDs":[1]})",
        R"({"attemptID":1,"head":"h","commit":"c","addressedThreadIDs":[]})",
        R"(["A"])",
    };
    for (auto text : failing)
        EXPECT_THROW(autofixResultFromJson(json::parse(text)), JsonError) << text;
}

} // namespace
