/*
 * Tests the store's shared groundwork: when an entry is due, how its keys are spelled, how merge
 * queue answers are kept, and what invalidation removes. Data and fetch times live apart in the
 * state document under matching keys; dropping a time makes the entry due again while the old data
 * can still be served. The tests write to that document directly or through the store, then count
 * gh runs or inspect the document. Battery state and clock come from the fixture through
 * callbacks, so changing them affects a store already built.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StoreFixture;
using testing::Words;

TEST(PullRequestStoreTests, decidesWhenAnEntryIsDue) {
    struct Case {
        std::string what;
        std::optional<double> age; // none: no fetch time
        double interval;
        // The least interval in seconds: a shorter, zero or negative interval is raised to this
        // before ages are compared.
        double floor;
        // On battery the raised interval is multiplied by five. With interval 0 and floor 30 that
        // gives 150, so an age of 149 is not due and 150 is.
        bool onBattery;
        bool due;
    };
    // Reaching the interval exactly counts as due. A fetch time in the future gives a negative
    // age, which is below the interval, so such an entry waits.
    const std::vector<Case> cases{
        {"never fetched", std::nullopt, 60, 60, false, true},
        {"exactly the interval old", 60, 60, 60, false, true},
        {"one second younger", 59, 60, 60, false, false},
        {"a longer interval", 299, 300, 60, false, false},
        {"a longer interval reached", 300, 300, 60, false, true},
        {"a zero interval is raised to the floor", 29, 0, 30, false, false},
        {"the floor reached", 30, 0, 30, false, true},
        {"a negative interval", 59, -5, 60, false, false},
        {"on battery a minute is five", 299, 60, 60, true, false},
        {"on battery five minutes reached", 300, 60, 60, true, true},
        {"on battery the floor is stretched too", 149, 0, 30, true, false},
        {"summaries on battery", 150, 0, 30, true, true},
        {"a day", 86399, 86400, 60, false, false},
        {"a day reached", 86400, 86400, 60, false, true},
        {"fetched in the future", -3600, 60, 60, false, false},
    };
    StoreFixture fixture;
    // The document drops fetch times a day old by the real clock, which runs on while the test reads:
    // a clock a minute ahead keeps the day-old cases in it.
    fixture.advance(60);
    fixture.change([&](AppMetadata& metadata) {
        for (const auto& test : cases) {
            if (test.age)
                metadata.fetchedAt["list#/r#" + test.what] = fixture.clock.adding(-*test.age);
        }
    });
    auto store = fixture.store();
    for (const auto& test : cases) {
        // The store is already built; it sees this change because it asks the fixture's callback
        // when due is called.
        fixture.onBattery = test.onBattery;
        EXPECT_EQ(store.due("list#/r#" + test.what, test.interval, test.floor), test.due) << test.what;
    }
    // Deciding whether something is due must not itself run gh.
    EXPECT_TRUE(fixture.gh.runs().empty());
}

TEST(PullRequestStoreTests, buildsOneKeyPerScopeAndEntry) {
    // Quotes and a backslash show which keys escape the branch name: the listing key quotes and
    // escapes it, while the branch key takes it as it is.
    const std::string branch = "fix/\"quoted\"\\slash";
    EXPECT_EQ(PullRequestStore::listKey("/r", GitHubListScope::mine()), "list#/r#mine");
    EXPECT_EQ(PullRequestStore::listKey("/r", GitHubListScope::open()), "list#/r#open");
    EXPECT_EQ(PullRequestStore::listKey("/r", GitHubListScope::branch(branch)),
              "list#/r#branch(\"fix/\\\"quoted\\\"\\\\slash\")");
    EXPECT_EQ(PullRequestStore::listKey("/r", GitHubListScope::branch("feature/x")),
              "list#/r#branch(\"feature/x\")");
    EXPECT_EQ(PullRequestStore::summaryKey("/r", 12), "summary#/r#12");
    EXPECT_EQ(PullRequestStore::branchKey("/r", branch), "/r#" + branch);
    EXPECT_EQ(PullRequestStore::conversationKey("/r", 12), "conversation#/r#12");
    EXPECT_EQ(PullRequestStore::queueKey("/r"), "queue#/r");
    EXPECT_EQ(PullRequestStore::queueCapabilityKey("/r"), "queue-capability#/r");
    EXPECT_EQ(PullRequestStore::mergeRequestKey("/r", "b"), "merge-request#/r#b");
    // This key wraps the whole summary key, so it carries two prefixes.
    EXPECT_EQ(PullRequestStore::copilotKey("/r", 12), "copilot#summary#/r#12");
    // Takes a finished branch key, not a path and a branch; passing a bare path would give a key
    // that matches no mark.
    EXPECT_EQ(PullRequestStore::pendingKey("/r#b"), "pending#/r#b");
    EXPECT_EQ(PullRequestStore::requiredChecksKey("/r", "main"), "required-checks#/r#main");
    EXPECT_EQ(PullRequestStore::labelsKey("/r"), "labels#/r");

    // The listing of that branch lands under the same key, and the branch's mark under its branch key.
    StoreFixture fixture;
    auto store = fixture.store();
    store.rememberListing("/r", GitHubListScope::branch(branch), {testing::openSummary(3, branch, "abc")});
    store.markMergeRequested("/r", {branch});
    auto document = fixture.document();
    EXPECT_TRUE(document.pullRequestListsCache.contains("list#/r#branch(\"fix/\\\"quoted\\\"\\\\slash\")"));
    EXPECT_TRUE(document.fetchedAt.contains("merge-request#/r#" + branch));
}

TEST(PullRequestStoreTests, remembersAFailedMergeQueueQueryUntilItIsDueAgain) {
    StoreFixture fixture;
    auto store = fixture.store();
    const Words query{"api", "graphql", "--cache", "24h", "-f", "*", "-f", "owner=acme", "-f", "name=tool"};

    EXPECT_FALSE(store.hasMergeQueue(fixture.path(), 600)); // no answer: gh fails
    // The failed query counts as an attempt: at 599 of 600 seconds false is returned without a
    // second run. One more second makes it due, and the new answer replaces the false.
    fixture.advance(599);
    EXPECT_FALSE(store.hasMergeQueue(fixture.path(), 600));
    EXPECT_EQ(fixture.gh.runs().size(), 1u);

    fixture.gh.answer(query, R"({"data":{"repository":{"mergeQueue":{"id":"MQ_1"}}}})");
    fixture.advance(1);
    EXPECT_TRUE(store.hasMergeQueue(fixture.path(), 600));
    EXPECT_EQ(fixture.gh.runs().size(), 2u);
    EXPECT_EQ(fixture.gh.runs()[1].arguments[5],
              "query=query($owner: String!, $name: String!) { repository(owner: $owner, name: $name) { "
              "mergeQueue { id } } }");
    EXPECT_TRUE(fixture.document().mergeQueueCapability.at(fixture.path()));

    // Never more often than the floor, whatever the caller asks.
    fixture.advance(60);
    StoreFixture none;
    none.gh.answer(query, R"({"data":{"repository":{"mergeQueue":null}}})");
    // A null queue means there is none. The interval of 0 is raised, so 59 seconds later gh has
    // still run once. Each call builds a new store, so that restraint has to come from the state
    // document they share.
    EXPECT_FALSE(none.store().hasMergeQueue(none.path(), 0));
    none.advance(59);
    EXPECT_FALSE(none.store().hasMergeQueue(none.path(), 0));
    EXPECT_EQ(none.gh.runs().size(), 1u);
}

TEST(PullRequestStoreTests, asksForTheMergeQueuesOfDueRepositoriesInOneRequest) {
    StoreFixture fixture;
    auto store = fixture.store();
    // With no repositories there is nothing to ask; the check for zero runs below covers this call
    // as well as the one for /fresh.
    EXPECT_TRUE(store.queuedNumbers({}, 30).empty());
    fixture.change([&](AppMetadata& metadata) {
        metadata.fetchedAt["queue#/fresh"] = fixture.clock;
        // Stored out of order to show that the caller gets a set, {2, 4}, whatever the stored
        // order.
        metadata.queuedCache["/fresh"] = {4, 2};
    });
    EXPECT_EQ(store.queuedNumbers({"/fresh"}, 30),
              (std::map<std::string, std::set<std::int64_t>>{{"/fresh", {2, 4}}}));
    EXPECT_TRUE(fixture.gh.runs().empty());

    // The names r0, r1 and so on count the repositories being asked for, not the caller's list:
    // the real path comes second in the call, but /fresh is not due, so the path is r0.
    fixture.gh.answer({"api", "graphql", "-f", "*"},
                      R"({"data":{"r0":{"mergeQueue":{"entries":{"nodes":[{"pullRequest":{"number":9}},)"
                      R"({"pullRequest":{"number":3}}]}}}}})");
    auto answer = store.queuedNumbers({"/fresh", fixture.path()}, 30);
    EXPECT_EQ(answer,
              (std::map<std::string, std::set<std::int64_t>>{{"/fresh", {2, 4}}, {fixture.path(), {3, 9}}}));
    ASSERT_EQ(fixture.gh.runs().size(), 1u);
    auto document = fixture.document();
    // The answer lists 9 before 3; the numbers are stored in ascending order.
    EXPECT_EQ(document.queuedCache.at(fixture.path()), (std::vector<std::int64_t>{3, 9}));
    EXPECT_EQ(document.fetchedAt.at("queue#" + fixture.path()), fixture.clock);
}

TEST(PullRequestStoreTests, invalidationForgetsFetchTimesAndKeepsTheData) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto summary = testing::openSummary(7, "feature/x", "abc");
    store.rememberListing("/r", GitHubListScope::branch("feature/x"), {summary});
    store.rememberListing("/r", GitHubListScope::open(), {summary});
    store.rememberListing("/r2", GitHubListScope::open(), {summary});
    fixture.change([&](AppMetadata& metadata) {
        // These fetch times are written directly, so invalidation can be tested without running
        // gh.
        for (auto key : {"summary#/r#7", "conversation#/r#7", "queue#/r", "summary#/r#8"})
            metadata.fetchedAt[key] = fixture.clock;
    });

    // Another number of the same repository must keep its time, so 7 is checked beside 8.
    store.invalidate("/r", 8);
    EXPECT_FALSE(fixture.document().fetchedAt.contains("summary#/r#8"));
    EXPECT_TRUE(fixture.document().fetchedAt.contains("summary#/r#7"));

    // The caller gives just a branch, so the store has to find number 7 in its stored data. The
    // branch's listing and that summary become due; the conversation and the open listing do not.
    store.invalidateBranch("/r", "feature/x");
    auto document = fixture.document();
    EXPECT_FALSE(document.fetchedAt.contains("list#/r#branch(\"feature/x\")"));
    EXPECT_FALSE(document.fetchedAt.contains("summary#/r#7"));
    EXPECT_TRUE(document.fetchedAt.contains("conversation#/r#7"));
    EXPECT_TRUE(document.fetchedAt.contains("list#/r#open"));

    // Invalidating by number reaches further than by branch and takes the conversation's time too.
    // Together with invalidateListings it also clears the queue and the open listing.
    store.invalidate("/r", 7);
    store.invalidateListings("/r");
    document = fixture.document();
    EXPECT_FALSE(document.fetchedAt.contains("conversation#/r#7"));
    EXPECT_FALSE(document.fetchedAt.contains("queue#/r"));
    EXPECT_FALSE(document.fetchedAt.contains("list#/r#open"));
    // A path that merely begins with the same text keeps its own.
    EXPECT_TRUE(document.fetchedAt.contains("list#/r2#open"));
    // The listing's fetch time is gone, but its content must still be readable, so there is
    // something to show until the next fetch.
    EXPECT_EQ(store.cachedListing("/r", GitHubListScope::open()), std::vector<PullRequestSummary>{summary});
}

TEST(PullRequestStoreTests, readsSeeChangesOthersWriteToTheDocument) {
    StoreFixture fixture;
    auto store = fixture.store();
    EXPECT_EQ(store.branchSummary("/r", "feature/x"), std::nullopt);
    auto summary = testing::openSummary(7, "feature/x", "abc");
    // Several rounds are needed because a store that reloaded once and then kept its copy would
    // pass the first. The titles have equal length, so a changed document need not differ in size.
    for (int round = 0; round < 3; ++round) {
        summary.title = "round " + std::to_string(round);
        fixture.change([&](AppMetadata& metadata) { metadata.pullRequestCache["/r#feature/x"] = summary; });
        EXPECT_EQ(store.branchSummary("/r", "feature/x"), summary);
    }
    // Another copy of the store, or one on the same file, reads the same.
    EXPECT_EQ(fixture.store().branchSummary("/r", "feature/x"), summary);
}

} // namespace
} // namespace corvanta
