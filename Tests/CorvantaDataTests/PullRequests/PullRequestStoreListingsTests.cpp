/*
 * Tests how listings and single summaries of pull requests are fetched, kept and corrected. A
 * listing, its entity tag and its fetch time lie under one key in the metadata document. A branch
 * listing is asked for through the REST API with the stored tag, so GitHub can answer that nothing
 * changed; the open listing goes through "pr list". Storing a listing can also correct full
 * summaries saved earlier, and the last tests cover those summaries, the time their checks have
 * been pending and the merge mark.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::openSummary;
using testing::StoreFixture;
using testing::withState;
using testing::Words;

// The head filter is percent-encoded: %3A is the colon and %2F the slash of "acme:feature/x". The
// page size equals the limit of 10 that the tests pass to listing.
const std::string pullsPath = "repos/acme/tool/pulls?state=all&per_page=10&head=acme%3Afeature%2Fx";
const auto branchScope = GitHubListScope::branch("feature/x");

// A row in the form of the REST API: the state is in lower case, and the commit is found under
// head.sha.
std::string restRow(int number, const std::string& state, const std::string& head) {
    return R"({"number":)" + std::to_string(number) + R"(,"title":"T","html_url":"u)" +
           std::to_string(number) + R"(","state":")" + state + R"(","head":{"ref":"feature/x","sha":")" +
           head + R"("},"base":{"ref":"main"}})";
}

// The words of a branch request, with or without a tag. The tag includes its own double quotes,
// because they are part of the header's value.
Words conditional(const std::optional<std::string>& etag) {
    if (!etag)
        return {"api", "--include", pullsPath};
    return {"api", "--include", "--header", "If-None-Match: " + *etag, pullsPath};
}

TEST(PullRequestStoreListingsTests, asksForABranchListingWithTheStoredTagOnly) {
    StoreFixture fixture;
    auto store = fixture.store();
    // One key for the listing, its tag and its fetch time, so the test can look at all three.
    auto key = PullRequestStore::listKey(fixture.path(), branchScope);
    // A tag without a listing is not sent.
    fixture.change([&](AppMetadata& metadata) { metadata.etags[key] = "\"orphan\""; });
    // Scripted only for a request without the header: sending the orphan tag could bring a "not
    // modified" for a listing nobody has.
    fixture.gh.answer(conditional(std::nullopt),
                      "HTTP/2.0 200 OK\r\nEtag: \"e1\"\r\n\r\n[" + restRow(4, "open", "aaa") + "]");
    // gh ends with status 1 on a 304, so the store has to recognise the answer by its status line
    // and must not treat the exit status as a failure.
    fixture.gh.answer(conditional("\"e1\""), "HTTP/2.0 304 Not Modified\r\n\r\n", 1, "gh: HTTP 304");

    auto first = store.listing(fixture.path(), branchScope, 10, 60);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].number, 4);
    EXPECT_EQ(fixture.document().etags.at(key), "\"e1\"");

    // Fresh: answered from the document, nothing asked.
    fixture.advance(59);
    EXPECT_EQ(store.listing(fixture.path(), branchScope, 10, 60), first);
    EXPECT_EQ(fixture.gh.runs().size(), 1u);

    // Due: unchanged keeps the listing and its tag and restarts the fetch time.
    fixture.advance(1);
    // At exactly 60 seconds the listing is due, so the limit itself no longer counts as fresh.
    EXPECT_EQ(store.listing(fixture.path(), branchScope, 10, 60), first);
    auto document = fixture.document();
    EXPECT_EQ(document.fetchedAt.at(key), fixture.clock);
    EXPECT_EQ(document.pullRequestListsCache.at(key).summaries, first);
    EXPECT_EQ(document.etags.at(key), "\"e1\"");
    // Three calls led to two runs: the first without a tag, the second with "e1".
    EXPECT_EQ(fixture.gh.arguments(), (std::vector<Words>{conditional(std::nullopt), conditional("\"e1\"")}));
    EXPECT_FALSE(store.due(key, 60, 60));
}

// A 304 with nothing stored yields an empty list for the caller but no stored listing. The fetch
// time is set all the same, which keeps the store from asking again at once.
TEST(PullRequestStoreListingsTests, anUnchangedAnswerWithoutAStoredListingIsEmptyAndStillFresh) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto key = PullRequestStore::listKey(fixture.path(), branchScope);
    fixture.gh.answer(conditional(std::nullopt), "HTTP/2.0 304 Not Modified\r\n\r\n", 1);
    EXPECT_TRUE(store.listing(fixture.path(), branchScope, 10, 60).empty());
    EXPECT_EQ(fixture.document().fetchedAt.at(key), fixture.clock);
    EXPECT_FALSE(fixture.document().pullRequestListsCache.contains(key));
}

// An odd body counts as an empty listing, but its tag must go. Kept, it would make GitHub answer
// the next request with "not modified", and the empty listing would stay until something changed.
TEST(PullRequestStoreListingsTests, aBodyThatDoesNotDecodeIsStoredWithoutATag) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto key = PullRequestStore::listKey(fixture.path(), branchScope);
    fixture.change([&](AppMetadata& metadata) {
        metadata.pullRequestListsCache[key] =
            CachedPullRequestList{{openSummary(4, "feature/x", "aaa")}, fixture.clock};
        metadata.etags[key] = "\"old\"";
    });
    // The request still carries the old tag, as a listing is stored with it. The reply is valid
    // JSON but an object, not a list.
    fixture.gh.answer(conditional("\"old\""),
                      "HTTP/2.0 200 OK\r\nEtag: \"new\"\r\n\r\n{\"message\":\"odd\"}");
    fixture.gh.answer(conditional(std::nullopt),
                      "HTTP/2.0 200 OK\r\nEtag: \"e2\"\r\n\r\n[" + restRow(4, "open", "bbb") + "]");

    EXPECT_TRUE(store.listing(fixture.path(), branchScope, 10, 60).empty());
    auto document = fixture.document();
    EXPECT_TRUE(document.pullRequestListsCache.at(key).summaries.empty());
    EXPECT_FALSE(document.etags.contains(key));
    EXPECT_EQ(document.fetchedAt.at(key), fixture.clock);

    // The next due request asks without a tag and gets the real answer.
    fixture.advance(60);
    auto listing = store.listing(fixture.path(), branchScope, 10, 60);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].headCommit, "bbb");
    EXPECT_EQ(fixture.gh.arguments().back(), conditional(std::nullopt));
    EXPECT_EQ(fixture.document().etags.at(key), "\"e2\"");

    // An empty list is an answer like any other and keeps its tag.
    StoreFixture empty;
    // Unlike the odd body, "[]" decodes, so its tag may vouch for the empty listing.
    empty.gh.answer(conditional(std::nullopt), "HTTP/2.0 200 OK\r\nEtag: \"e3\"\r\n\r\n[]");
    EXPECT_TRUE(empty.store().listing(empty.path(), branchScope, 10, 60).empty());
    EXPECT_EQ(empty.document().etags.at(PullRequestStore::listKey(empty.path(), branchScope)), "\"e3\"");
}

// No answer is scripted, so the fetch fails. The caller gets the error instead of old data, while
// the stored listing and its fetch time stay as they were and the next call tries again.
TEST(PullRequestStoreListingsTests, aFailedFetchReachesTheCallerEvenWithAStoredListing) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto stored = store.rememberListing(fixture.path(), GitHubListScope::open(), {openSummary(1, "a", "x")});
    fixture.advance(60);
    EXPECT_THROW(store.listing(fixture.path(), GitHubListScope::open(), 10, 60), CommandError);
    EXPECT_EQ(store.cachedListing(fixture.path(), GitHubListScope::open()), stored);
    EXPECT_EQ(
        fixture.document().fetchedAt.at(PullRequestStore::listKey(fixture.path(), GitHubListScope::open())),
        fixture.clock.adding(-60));
}

TEST(PullRequestStoreListingsTests, fetchesTheOpenListingThroughPrList) {
    StoreFixture fixture;
    auto store = fixture.store();
    // The open listing is a plain "pr list" call, without headers or a tag.
    fixture.gh.answer(GitHubClient::listArguments(GitHubListScope::open(), 10),
                      testing::ghFixture("pr-list-open.json"));
    auto listing = store.listing(fixture.path(), GitHubListScope::open(), 10, 60);
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[1].headBranch, "feature/b");
    EXPECT_EQ(store.cachedListing(fixture.path(), GitHubListScope::open()), listing);
    // An empty optional says "not due", which a caller can tell apart from a listing without rows.
    EXPECT_EQ(store.listingIfDue(fixture.path(), GitHubListScope::open(), 10, 60), std::nullopt);
}

// Only a change between open and not open matters; closed and merged count alike. If the row says
// the pull request has ended, it replaces the stored summary. If the row says it is open again,
// the full summary stays but loses its fetch time, so it is read anew.
TEST(PullRequestStoreListingsTests, aListingCorrectsTheStoredFullSummaries) {
    struct Case {
        std::string what;
        std::string listed;
        std::string stored;
        bool replaced; // the listing row stands in for the full summary
        bool keepsFetchTime;
    };
    const std::vector<Case> cases{
        {"both open", "OPEN", "OPEN", false, true},
        {"reopened", "OPEN", "CLOSED", false, false},
        {"merged meanwhile", "MERGED", "OPEN", true, true},
        {"closed meanwhile", "CLOSED", "OPEN", true, true},
        {"both closed", "CLOSED", "MERGED", false, true},
    };
    for (const auto& test : cases) {
        StoreFixture fixture;
        auto key = PullRequestStore::summaryKey("/r", 5);
        // The description is set on the full summary only, which makes it distinguishable from the
        // listing's row.
        auto full = withState(openSummary(5, "feature/x", "aaa"), test.stored);
        full.body = "the full description";
        auto row = withState(openSummary(5, "feature/x", "aaa"), test.listed);
        // Three different ages, so that a time copied from the wrong place would show.
        fixture.change([&](AppMetadata& metadata) {
            metadata.enrichedSummaryCache[key] = CachedSummary{full, fixture.clock.adding(-100)};
            metadata.fetchedAt[key] = fixture.clock.adding(-10);
            metadata.pendingSince[key] = fixture.clock.adding(-20);
        });
        fixture.store().rememberListing("/r", GitHubListScope::open(), {row, openSummary(6, "other", "b")});
        auto document = fixture.document();
        EXPECT_EQ(document.enrichedSummaryCache.at(key).summary, test.replaced ? row : full) << test.what;
        // A replaced summary is saved with the present time; an untouched one keeps its age of 100
        // seconds.
        EXPECT_EQ(document.enrichedSummaryCache.at(key).savedAt,
                  test.replaced ? fixture.clock : fixture.clock.adding(-100))
            << test.what;
        // A pull request that has ended waits for no checks, so its pending time goes with the old
        // summary.
        EXPECT_EQ(document.pendingSince.contains(key), !test.replaced) << test.what;
        EXPECT_EQ(document.fetchedAt.contains(key), test.keepsFetchTime) << test.what;
        // Number 6 had no full summary, and a listing row must not create one.
        EXPECT_FALSE(document.enrichedSummaryCache.contains(PullRequestStore::summaryKey("/r", 6)))
            << test.what;
    }
}

// The pending time starts with the first summary whose checks are pending and must survive later
// ones, or the wait would seem to begin again with each fetch.
TEST(PullRequestStoreListingsTests, aFullSummaryKeepsItsFirstPendingTime) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto key = PullRequestStore::summaryKey(fixture.path(), 12);
    // The required-checks read finds nothing and grades every check.
    fixture.gh.answer(testing::viewWords(12), testing::viewJSON(12, "feature/x", "aaa", "OPEN", ""));
    auto first = store.summary(fixture.path(), 12, 30);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->checks, "PENDING");
    Date since = fixture.clock;
    // Zero means pending since this very moment.
    EXPECT_EQ(store.pendingFor(fixture.path(), 12), 0);

    fixture.advance(29);
    EXPECT_EQ(store.summary(fixture.path(), 12, 30), first); // not due: from the document
    fixture.advance(1);
    // At 30 seconds the summary is due and fetched again, still pending. The stored time does not
    // move, so the wait is 30 and not 0.
    store.summary(fixture.path(), 12, 30);
    EXPECT_EQ(fixture.document().pendingSince.at(key), since);
    EXPECT_EQ(store.pendingFor(fixture.path(), 12), 30);

    StoreFixture passed;
    passed.gh.answer(testing::viewWords(12), testing::viewJSON(12, "feature/x", "aaa", "OPEN", "SUCCESS"));
    passed.change([&](AppMetadata& metadata) { metadata.pendingSince[key] = passed.clock; });
    auto summary = passed.store().summary(passed.path(), 12, 30);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->checks, "SUCCESS");
    // No value means that nothing is pending, in contrast to the zero above.
    EXPECT_EQ(passed.store().pendingFor(passed.path(), 12), std::nullopt);
    EXPECT_EQ(passed.store().cachedSummary(passed.path(), 12), summary);
}

// The number is text and does not decode. Other than with a listing, the stored summary is
// returned unchanged, and it remains due, so the next call asks again.
TEST(PullRequestStoreListingsTests, aSummaryThatDoesNotDecodeLeavesTheStoredOneAndStaysDue) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto stored = openSummary(12, "feature/x", "aaa");
    store.rememberSummary(fixture.path(), stored);
    fixture.gh.answer(testing::viewWords(12), R"({"number":"twelve"})");
    EXPECT_EQ(store.summary(fixture.path(), 12, 30), stored);
    EXPECT_TRUE(store.due(PullRequestStore::summaryKey(fixture.path(), 12), 30, 30));
}

// An open summary leaves the merge mark in place, because the merge may still be on its way.
// Merged or closed settles the matter and ends the mark before its hour is over.
TEST(PullRequestStoreListingsTests, aBranchSummaryThatIsNoLongerOpenEndsTheMergeMark) {
    for (const std::string state : {"OPEN", "MERGED", "CLOSED"}) {
        StoreFixture fixture;
        auto store = fixture.store();
        store.markMergeRequested("/r", {"feature/x"});
        auto summary = withState(openSummary(5, "feature/x", "aaa"), state);
        store.rememberBranchSummary(summary, "/r", "feature/x");
        EXPECT_EQ(store.branchSummary("/r", "feature/x"), summary) << state;
        EXPECT_EQ(store.mergeRequestedRecently("/r", "feature/x"), state == "OPEN") << state;
        // Storing no summary removes the earlier one, so a branch can lose its pull request again.
        store.rememberBranchSummary(std::nullopt, "/r", "feature/x");
        EXPECT_EQ(store.branchSummary("/r", "feature/x"), std::nullopt) << state;
    }
}

} // namespace
} // namespace corvanta
