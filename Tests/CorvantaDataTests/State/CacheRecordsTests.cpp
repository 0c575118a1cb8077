/*
 * Checks how the cache records are written as JSON and read back. Complete records go through text
 * and must return equal, some are compared with their exact text, and damaged documents must throw
 * JsonError. The damaged ones are mostly made from a good document with one key removed or
 * changed, so a failure points at that key. Conversations are read leniently, with defaults for
 * missing keys, while the other records insist on their required keys.
 */
#include "CorvantaData/State/CachedConversation.h"
#include "CorvantaData/State/CachedPullRequestList.h"
#include "CorvantaData/State/CachedRepository.h"
#include "CorvantaData/State/CachedStackFacts.h"
#include "CorvantaData/State/CachedSummary.h"
#include "CorvantaData/State/CachedThreads.h"
#include "CorvantaDataTests/State/StateFixtures.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Goes through dumped text rather than handing the Json value straight to the reader, so escaping,
// number formats and parsing are covered as well.
template <class T, class Read> T roundTrip(const T& value, Read read) {
    return read(json::parse(json::dump(toJson(value))));
}

TEST(SidebarCacheRecords, RoundTripEveryField) {
    // A filled worktree next to a default one covers optional members both set and unset.
    CachedRepository repository{"rocket", "acme/rocket", "main", "/r", {sampleWorktree(), CachedWorktree{}}};
    EXPECT_EQ(roundTrip(repository, cachedRepositoryFromJson), repository);
}

TEST(SidebarCacheRecords, AbsentOptionalsAreLeftOutAndReadBackAbsent) {
    CachedWorktree row;
    row.branch = "main";
    row.path = "/r";
    // The exact text fixes the format: keys in sorted order, slashes escaped, and no key at all,
    // rather than null, for an unset optional.
    EXPECT_EQ(
        json::dump(toJson(row)),
        R"({"branch":"main","hasSession":false,"isDirty":false,"isHostDirectory":false,"lastActivityAt":0,)"
        R"("path":"\/r","stackBranches":[]})");
    EXPECT_EQ(roundTrip(row, cachedWorktreeFromJson), row);

    CachedRepository repository{"rocket", std::nullopt, std::nullopt, "/r", {}};
    EXPECT_EQ(json::dump(toJson(repository)), R"({"name":"rocket","path":"\/r","worktrees":[]})");
    EXPECT_EQ(roundTrip(repository, cachedRepositoryFromJson), repository);
}

TEST(SidebarCacheRecords, RequiredKeysAndTypesAreEnforced) {
    Json good = toJson(sampleWorktree());
    for (const char* key :
         {"branch", "path", "isHostDirectory", "isDirty", "lastActivityAt", "hasSession", "stackBranches"}) {
        // A fresh copy for each round, so that exactly one key is missing when the reader throws.
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(cachedWorktreeFromJson(missing), JsonError) << key;
    }
    // Values are not converted: 1 is no boolean, 1.5 no whole number and "1" no number.
    // aheadOfUpstream and stackBase may be absent, but when present they must have the right type.
    const std::pair<const char*, Json> wrong[] = {{"isDirty", 1},
                                                  {"lastActivityAt", 1.5},
                                                  {"aheadOfUpstream", "1"},
                                                  {"stackBranches", Json::array({1})},
                                                  {"stackBase", false}};
    for (const auto& [key, value] : wrong) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(cachedWorktreeFromJson(bad), JsonError) << key;
    }
    // Unknown keys are ignored; a bad row fails its repository.
    good["somethingNew"] = 1;
    EXPECT_EQ(cachedWorktreeFromJson(good), sampleWorktree());
    // The row has a branch and nothing else. The repository is refused as a whole instead of being
    // read without that row.
    Json repository = json::parse(R"({"name":"n","path":"/r","worktrees":[{"branch":"b"}]})");
    EXPECT_THROW(cachedRepositoryFromJson(repository), JsonError);
}

TEST(SidebarCacheRecords, EveryFieldAndOrderCounts) {
    CachedWorktree a = sampleWorktree();
    CachedWorktree b = a;
    std::swap(b.stackBranches[0], b.stackBranches[1]);
    EXPECT_NE(a, b);
    // Starts again from an equal copy, so the next difference is the missing optional alone and
    // not the swapped branches.
    b = a;
    b.behindUpstream = std::nullopt;
    EXPECT_NE(a, b);
    // The same two rows in the opposite order: repositories compare their worktrees as a sequence,
    // not as a set.
    CachedRepository r1{"n", {}, {}, "/r", {a, CachedWorktree{}}};
    CachedRepository r2{"n", {}, {}, "/r", {CachedWorktree{}, a}};
    EXPECT_NE(r1, r2);
}

TEST(PullRequestCacheRecords, ConversationReadsMissingKeysAsEmptyAndDue) {
    // Missing keys give an empty body, no events and distantPast. The cache caps treat that date
    // as expired, so such an entry does not pass for a fresh one.
    auto empty = cachedConversationFromJson(Json::object());
    EXPECT_EQ(empty, (CachedConversation{"", {}, Date::distantPast()}));
    EXPECT_EQ(cachedConversationFromJson(json::parse(R"({"body":null,"events":null,"savedAt":null})")),
              empty);
    // Writing is not lenient: the defaults are written out in full, with distantPast as the first
    // moment of year 1.
    EXPECT_EQ(json::dump(toJson(empty)), R"({"body":"","events":[],"savedAt":"0001-01-01T00:00:00Z"})");
    // Defaults replace only missing or null values. A wrong type, an event that does not read, a
    // time with a fraction and a document that is no object all throw.
    for (const char* bad : {R"({"body":5})", R"({"events":{}})", R"({"events":[{"id":1}]})",
                            R"({"savedAt":"2025-03-04T05:06:07.250Z"})", R"([])"})
        EXPECT_THROW(cachedConversationFromJson(json::parse(bad)), JsonError) << bad;
}

TEST(PullRequestCacheRecords, ThreadsRequireBothKeys) {
    CachedThreads threads{{sampleThread()}, stamp(9)};
    EXPECT_EQ(roundTrip(threads, cachedThreadsFromJson), threads);
    // Each key is left out once. The last document has both, but its thread is incomplete, and
    // that fails the whole record.
    for (const char* bad : {R"({"threads":[]})", R"({"savedAt":"2025-03-04T05:06:07Z"})",
                            R"({"threads":[{"id":"x"}],"savedAt":"2025-03-04T05:06:07Z"})"})
        EXPECT_THROW(cachedThreadsFromJson(json::parse(bad)), JsonError) << bad;
}

TEST(PullRequestCacheRecords, SavedAtLosesItsFractionInWriting) {
    // The fraction is cut off, not rounded: 0.75 seconds after stamp(9) reads back as stamp(9).
    // Records meant to survive a round trip unchanged therefore need whole seconds.
    CachedConversation written{"Body", {sampleComment()}, stamp(9).adding(0.75)};
    auto read = roundTrip(written, cachedConversationFromJson);
    EXPECT_NE(read, written);
    written.savedAt = stamp(9);
    EXPECT_EQ(read, written);
    // Equal contents saved at different moments differ.
    CachedThreads a{{sampleThread()}, stamp(1)};
    CachedThreads b{{sampleThread()}, stamp(2)};
    EXPECT_NE(a, b);
}

TEST(PullRequestCacheRecords, ListingsAndSummariesRequireBothKeys) {
    CachedPullRequestList list{{sampleSummary(), sampleSummary(stamp(20))}, stamp(9)};
    EXPECT_EQ(roundTrip(list, cachedPullRequestListFromJson), list);
    CachedSummary summary{sampleSummary(), stamp(9)};
    EXPECT_EQ(roundTrip(summary, cachedSummaryFromJson), summary);

    Json summaryJson = toJson(sampleSummary());
    Json badSummary = summaryJson;
    badSummary["number"] = "5";
    const char* savedAt = "2025-03-04T05:06:07Z";
    // One document lacks the date and one the summaries; the third has both, but a single summary
    // with a text for its number makes the whole listing unreadable.
    const Json lists[] = {{{"summaries", Json::array()}},
                          {{"savedAt", savedAt}},
                          {{"summaries", Json::array({badSummary})}, {"savedAt", savedAt}}};
    for (const auto& bad : lists)
        EXPECT_THROW(cachedPullRequestListFromJson(bad), JsonError) << bad;
    // The last case has both keys with the right types, yet a date without a time of day is not
    // accepted.
    const Json summaries[] = {{{"summary", summaryJson}},
                              {{"savedAt", savedAt}},
                              {{"summary", badSummary}, {"savedAt", savedAt}},
                              {{"summary", summaryJson}, {"savedAt", "2025-03-04"}}};
    for (const auto& bad : summaries)
        EXPECT_THROW(cachedSummaryFromJson(bad), JsonError) << bad;
}

TEST(StackFactsRecords, RoundTripAndRequireEveryKey) {
    // The stack's last member is unset and so must be missing from the exact text below, while its
    // three other members appear.
    CachedStackFacts cached{
        "fingerprint", true,
        StackFacts{BranchStack{"origin/main", {"a", "b", "c"}, "c", std::nullopt}, {"c"}, {"b", "c"}, {"a"}},
        stamp(3)};
    EXPECT_EQ(roundTrip(cached, cachedStackFactsFromJson), cached);
    Json written = toJson(cached);
    EXPECT_EQ(
        json::dump(written["facts"]),
        R"({"outOfPlace":["c"],"stack":{"base":"origin\/main","branches":["a","b","c"],"checkedOut":"c"},)"
        R"("unpushed":["b","c"],"unsigned":["a"]})");
    for (const char* key : {"fingerprint", "requiresSigning", "facts", "savedAt"}) {
        Json missing = written;
        missing.erase(key);
        EXPECT_THROW(cachedStackFactsFromJson(missing), JsonError) << key;
    }
    // The keys inside facts are required just as strictly; the copy is taken from the whole record
    // so that only the nested key is gone.
    for (const char* key : {"stack", "outOfPlace", "unpushed", "unsigned"}) {
        Json missing = written;
        missing["facts"].erase(key);
        EXPECT_THROW(cachedStackFactsFromJson(missing), JsonError) << key;
    }
    // The text "true" is not taken for the boolean.
    Json wrong = written;
    wrong["requiresSigning"] = "true";
    EXPECT_THROW(cachedStackFactsFromJson(wrong), JsonError);
}

} // namespace
