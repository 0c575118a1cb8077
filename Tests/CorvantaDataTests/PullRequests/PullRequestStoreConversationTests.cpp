/*
 * Follows a pull request's conversation from gh into the metadata document and back. When it is
 * due, the store reads the reviews and comments, the description unless the caller supplies one,
 * and the threads; otherwise it answers from the document. The parts fail differently: a failed
 * thread query falls back to another read, while a failed read of the reviews ends the whole call.
 * The scripted gh also records its runs, which lets the tests show that something was not asked.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using namespace testing::conversationCalls;
using testing::StoreFixture;
using testing::Words;

// The read that fetches the description; a test below checks that it does not happen when the
// caller brings a body.
const Words detailWords{"pr", "view", "12", "--json", "title,body,headRefName"};

// One unresolved thread with the given id. The page says nothing follows it, so one query is
// enough.
std::string threadsAnswer(const std::string& id) {
    return R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"pageInfo":{"hasNextPage":false},"nodes":[)"
           R"({"id":")" +
           id +
           R"(","isResolved":false,"path":"a.cpp","line":3,"comments":{"nodes":[)"
           R"({"id":"c1","author":{"login":"ann","type":"User"},"body":"Why?"}]}}]}}}}}])";
}

// Scripts the two reads behind the events: one approving review and an empty page of comments, so
// a conversation has exactly one event.
void answerEvents(testing::GhStandIn& gh) {
    gh.answer(reviewsWords,
              R"([[{"id":1,"state":"APPROVED","user":{"login":"bob","type":"User"},"body":"ok"}]])");
    gh.answer(commentsWords, "[[]]");
}

TEST(PullRequestStoreConversationTests, fetchesWhenDueAndStoresBodyEventsAndThreads) {
    StoreFixture fixture;
    auto store = fixture.store();
    answerEvents(fixture.gh);
    fixture.gh.answer(detailWords, R"({"title":"T","body":"The description","headRefName":"feature/x"})");
    fixture.gh.answer(threadsWords, threadsAnswer("T1"));

    // The empty optional says that the caller has no body, so the description is fetched too. The
    // last argument is the age in seconds from which a new read is due.
    auto fresh = store.conversation(fixture.path(), 12, std::nullopt, 60);
    EXPECT_EQ(fresh.body, "The description");
    ASSERT_EQ(fresh.events.size(), 1u);
    ASSERT_EQ(fresh.threads.size(), 1u);
    EXPECT_EQ(fresh.threads[0].id, "T1");
    EXPECT_EQ(fresh.graphQLFailure, std::nullopt);
    // What was returned and what was stored have to be equal when every read succeeds.
    EXPECT_EQ(store.cachedConversation(fixture.path(), 12, std::nullopt), fresh);
    // A seed stands in for the stored body.
    EXPECT_EQ(store.cachedConversation(fixture.path(), 12, "seeded").body, "seeded");

    auto runs = fixture.gh.runs().size();
    // At 59 of 60 seconds the stored conversation still counts as fresh, and the number of gh runs
    // must not grow.
    fixture.advance(59);
    EXPECT_EQ(store.conversation(fixture.path(), 12, std::nullopt, 60), fresh);
    EXPECT_EQ(fixture.gh.runs().size(), runs);
}

// An empty seed is a known, empty description; only a missing seed triggers the read. Treating the
// two alike would ask again on every fetch for pull requests without a description.
TEST(PullRequestStoreConversationTests, aSeededEmptyBodyIsNotFetched) {
    StoreFixture fixture;
    answerEvents(fixture.gh);
    fixture.gh.answer(threadsWords, threadsAnswer("T1"));
    auto conversation = fixture.store().conversation(fixture.path(), 12, "", 60);
    EXPECT_EQ(conversation.body, "");
    for (const auto& arguments : fixture.gh.arguments())
        EXPECT_NE(arguments, detailWords);
}

// The caller gets the fallback threads together with the reason, but the document keeps the
// threads of the last successful query.
TEST(PullRequestStoreConversationTests, aFailedThreadQueryKeepsTheStoredThreads) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto threadsKey = AppMetadata::threadsKey(fixture.path(), 12);
    auto older = ReviewThread::make("OLD", "b.cpp", 1, true, {}, "OLD");
    fixture.change([&](AppMetadata& metadata) {
        metadata.threadsCache[threadsKey] = CachedThreads{{older}, fixture.clock.adding(-100)};
    });
    answerEvents(fixture.gh);
    // Exit status 1 with text on standard error makes the query fail; the answer scripted next
    // serves the fallback, where comment 11 becomes the thread "rest-11".
    fixture.gh.answer(threadsWords, "", 1, "GraphQL: boom\n");
    fixture.gh.answer(restWords,
                      R"([{"id":11,"path":"a.cpp","line":2,"body":"Why?","user":{"login":"ann"}}])");

    auto conversation = store.conversation(fixture.path(), 12, "b", 60);
    ASSERT_EQ(conversation.threads.size(), 1u);
    EXPECT_EQ(conversation.threads[0].id, "rest-11");
    ASSERT_TRUE(conversation.graphQLFailure);
    // Searched for as a part, since the failure may carry more than the tool's own line.
    EXPECT_NE(conversation.graphQLFailure->find("GraphQL: boom"), std::string::npos);
    auto document = fixture.document();
    EXPECT_EQ(document.threadsCache.at(threadsKey).threads, std::vector<ReviewThread>{older});
    // The fetch time moves on in spite of the failed query, so the next call within the interval
    // does not ask again.
    EXPECT_EQ(document.fetchedAt.at(PullRequestStore::conversationKey(fixture.path(), 12)), fixture.clock);
    // For this reason the cached conversation differs from the one just returned: it has the older
    // thread, but already the new event.
    EXPECT_EQ(store.cachedConversation(fixture.path(), 12, std::nullopt).threads,
              std::vector<ReviewThread>{older});
    EXPECT_EQ(store.cachedConversation(fixture.path(), 12, std::nullopt).events.size(), 1u);
}

// The error reaches the caller before anything is written. Without a fetch time the conversation
// stays due, so the next call tries again.
TEST(PullRequestStoreConversationTests, aFailedEventsReadStoresNothing) {
    StoreFixture fixture;
    fixture.gh.answer(reviewsWords, "", 1, "HTTP 502\n");
    fixture.gh.answer(commentsWords, "[[]]");
    EXPECT_THROW(fixture.store().conversation(fixture.path(), 12, "b", 60), CommandError);
    EXPECT_TRUE(fixture.document().conversationCache.empty());
    EXPECT_TRUE(fixture.document().fetchedAt.empty());
    // Reading a conversation that was never stored gives an empty one and does not throw.
    auto empty = fixture.store().cachedConversation(fixture.path(), 12, std::nullopt);
    EXPECT_EQ(empty, PullRequestConversation{});
}

} // namespace
} // namespace corvanta
