/*
 * Checks how marking a branch after a push makes its stored and fetched summaries show pending
 * checks, and when that stops. The mark is two entries in the state document: the head it was made
 * for, under the branch key, and its time, under the pending key. The tests go from the immediate
 * repaint of cached copies, through the rule in painted itself, to a summary read again from gh,
 * and end with a mark made when no head is known. Each test builds its own fixture, so no document
 * or clock is shared between them.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::openSummary;
using testing::StoreFixture;
using testing::withState;

TEST(PullRequestStorePendingTests, aPushPaintsTheBranchEverywhereAtOnce) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto summary = openSummary(5, "feature/x", "aaa");
    auto other = openSummary(6, "feature/y", "bbb");
    // The remembered summary supplies the head "aaa" that the mark records below; without a stored
    // summary the recorded head would be empty.
    store.rememberBranchSummary(summary, "/r", "feature/x");
    store.rememberSummary("/r", summary);
    store.rememberListing("/r", GitHubListScope::open(), {summary, other});
    store.rememberListing("/r", GitHubListScope::mine(), {summary});
    store.rememberListing("/r2", GitHubListScope::open(), {summary});

    // The branch is named twice on purpose: a duplicate must leave the same single mark and the
    // same painted result as one mention.
    store.markChecksPending("/r", {"feature/x", "feature/x"});

    // The expected value comes from awaitingChecks, so the next two lines pin down what it
    // changes; otherwise the comparisons would also hold if it returned the summary unaltered.
    auto painted = summary.awaitingChecks();
    EXPECT_EQ(painted.checks, "PENDING");
    EXPECT_TRUE(painted.failingCheckLinks.empty());
    EXPECT_EQ(store.branchSummary("/r", "feature/x"), painted);
    EXPECT_EQ(store.cachedSummary("/r", 5), painted);
    // The summary on feature/y keeps its failure, and the listing keeps its order.
    EXPECT_EQ(store.cachedListing("/r", GitHubListScope::open()),
              (std::vector<PullRequestSummary>{painted, other}));
    EXPECT_EQ(store.cachedListing("/r", GitHubListScope::mine()), std::vector<PullRequestSummary>{painted});
    // A repository whose path merely begins with the same text is not painted.
    EXPECT_EQ(store.cachedListing("/r2", GitHubListScope::open()), std::vector<PullRequestSummary>{summary});
    auto document = fixture.document();
    EXPECT_EQ(document.pendingChecks.at("/r#feature/x"), "aaa");
    EXPECT_EQ(document.fetchedAt.at("pending#/r#feature/x"), fixture.clock);
    EXPECT_EQ(document.enrichedSummaryCache.at("summary#/r#5").savedAt, fixture.clock);
}

TEST(PullRequestStorePendingTests, marksPaintOnlyWhileTheHeadHoldsAndPatienceLasts) {
    struct Case {
        std::string what;
        std::string markedHead;
        // Seconds from the mark to the moment of painting.
        double age;
        // The head the summary reports, or none when it carries no head.
        std::optional<std::string> head;
        std::string state;
        bool painted;
        // Kept apart from painted because the two differ for a closed pull request: it is not
        // painted, yet its mark survives.
        bool markKept;
    };
    // The limit is inclusive: at 900 seconds the mark still paints, at 901 it is dropped. A
    // missing head cannot contradict the mark, whereas an empty mark differs from the head "aaa"
    // and is dropped even after one second.
    const std::vector<Case> cases{
        {"ten minutes, same head", "aaa", 600, "aaa", "OPEN", true, true},
        {"exactly the patience", "aaa", 900, "aaa", "OPEN", true, true},
        {"one second more", "aaa", 901, "aaa", "OPEN", false, false},
        {"a new head however young", "aaa", 1, "bbb", "OPEN", false, false},
        {"no head counts as the marked one", "aaa", 1, std::nullopt, "OPEN", true, true},
        {"closed is never painted, the mark stays", "aaa", 1, "aaa", "CLOSED", false, true},
        {"an empty mark is spent by any head", "", 1, "aaa", "OPEN", false, false},
    };
    for (const auto& test : cases) {
        AppMetadata record;
        Date now = Date::fromUtc(2025, 3, 4, 5);
        record.pendingChecks["/r#feature/x"] = test.markedHead;
        record.fetchedAt["pending#/r#feature/x"] = now.adding(-test.age);
        auto summary = withState(openSummary(5, "feature/x", "aaa"), test.state);
        summary.headCommit = test.head;
        // painted may erase a spent mark from the record it is given, which is why the record is
        // built anew for each case.
        auto result = PullRequestStore::painted(summary, "/r", record, now);
        EXPECT_EQ(result, test.painted ? summary.awaitingChecks() : summary) << test.what;
        // Head and time must stay or go together, so both maps are checked against the same flag.
        EXPECT_EQ(record.pendingChecks.contains("/r#feature/x"), test.markKept) << test.what;
        EXPECT_EQ(record.fetchedAt.contains("pending#/r#feature/x"), test.markKept) << test.what;
    }
}

TEST(PullRequestStorePendingTests, aFetchedSummaryShowsPendingUntil900SecondsAfterThePush) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto branch = PullRequestStore::branchKey(fixture.path(), "feature/x");
    fixture.gh.answer(testing::viewWords(12), testing::viewJSON(12, "feature/x", "aaa"));
    store.rememberBranchSummary(openSummary(12, "feature/x", "aaa"), fixture.path(), "feature/x");
    store.markChecksPending(fixture.path(), {"feature/x"});

    // By now the 30-second interval has long passed, so gh is asked and answers FAILURE for the
    // same head. The PENDING seen here therefore comes from the mark, at its last valid second.
    fixture.advance(900);
    auto stillPending = store.summary(fixture.path(), 12, 30);
    ASSERT_TRUE(stillPending);
    EXPECT_EQ(stillPending->checks, "PENDING");
    EXPECT_TRUE(stillPending->failingCheckLinks.empty());
    EXPECT_EQ(store.cachedSummary(fixture.path(), 12), stillPending);
    EXPECT_TRUE(fixture.document().pendingChecks.contains(branch));

    fixture.advance(1);
    // The summary was read one second ago and would not be due for 30, so its fetch time must be
    // forgotten before the expired mark can show in a new answer.
    store.invalidate(fixture.path(), 12);
    auto reported = store.summary(fixture.path(), 12, 30);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->checks, "FAILURE");
    EXPECT_EQ(reported->failingCheckLinks,
              std::vector<std::string>{"https://github.com/acme/tool/actions/runs/1/job/2"});
    auto document = fixture.document();
    EXPECT_FALSE(document.pendingChecks.contains(branch));
    EXPECT_FALSE(document.fetchedAt.contains("pending#" + branch));
    EXPECT_FALSE(document.pendingSince.contains(PullRequestStore::summaryKey(fixture.path(), 12)));
}

TEST(PullRequestStorePendingTests, markingABranchWithoutAStoredSummaryRecordsNoHead) {
    StoreFixture fixture;
    auto store = fixture.store();
    store.markChecksPending("/r", {"feature/x"});
    EXPECT_EQ(fixture.document().pendingChecks.at("/r#feature/x"), "");
    // The first listing that shows a head drops the mark and is stored as reported.
    auto summary = openSummary(5, "feature/x", "aaa");
    // The empty mark differs from "aaa", so the returned listing keeps its FAILURE, as in the last
    // case of the table above.
    EXPECT_EQ(store.rememberListing("/r", GitHubListScope::open(), {summary}),
              std::vector<PullRequestSummary>{summary});
    EXPECT_FALSE(fixture.document().pendingChecks.contains("/r#feature/x"));
}

} // namespace
} // namespace corvanta
