/*
 * Covers requests that must not be repeated too soon: a review bot's claim on a pull request head,
 * and the mark that a merge was requested. A claim is stored in the metadata document with its
 * head and time, and it blocks further claims on that head until a finished review shows up in the
 * stored conversation. A merge mark expires with time instead. The fixture's clock moves only when
 * a test advances it, so the limits can be checked to the second.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::openSummary;
using testing::StoreFixture;
using testing::withState;

// Returns the refusal's message, or empty text if the claim went through. Other exceptions are
// passed on and fail the test.
std::string refusal(const std::function<void()>& claim) {
    try {
        claim();
    } catch (const SessionServiceError& error) {
        return error.message();
    }
    return "";
}

// A finished review as the conversation cache holds it. The node id is what a later claim
// remembers, and the commit ties the review to a head.
ReviewComment copilotReview(const std::string& nodeID, const std::string& commit, Date date) {
    return ReviewComment{1,   "copilot-pull-request-reviewer[bot]", "", "COMMENTED", nodeID, "Bot", commit,
                         date};
}

TEST(PullRequestStoreClaimsTests, aHeadIsClaimedOnceUntilItsReviewCompletes) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto summary = openSummary(5, "feature/x", "aaa");
    // Capital letters on purpose: the record's key is in lower case, so differently written URLs
    // of one pull request share one record.
    summary.url = "https://github.com/Acme/Tool/pull/5";
    const std::string already = "A review is already requested for this head.";

    store.claimBotReview(ReviewBot::copilot, "/r", summary);
    auto key = PullRequestAutomation::key(summary.url);
    auto automation = fixture.document().pullRequestAutomation.at(key);
    EXPECT_EQ(key, "https://github.com/acme/tool/pull/5");
    EXPECT_EQ(automation.preferredReviewBot, ReviewBot::copilot);
    // The request keeps the head, the time of the claim and the last finished review, which does
    // not exist yet.
    EXPECT_EQ(automation.botRequests->at(ReviewBot::copilot),
              (BotReviewRequest{"aaa", fixture.clock, std::nullopt}));

    // The same bot while its review is outstanding, the other bot for a head the first holds.
    EXPECT_EQ(refusal([&] { store.claimBotReview(ReviewBot::copilot, "/r", summary); }), already);
    // The head is held for every bot, not just for the one that was asked, so CodeRabbit is
    // refused although it has no request of its own.
    EXPECT_EQ(refusal([&] { store.claimBotReview(ReviewBot::codeRabbit, "/r", summary); }), already);
    auto lowerCase = summary;
    lowerCase.url = "https://github.com/acme/tool/pull/5";
    EXPECT_EQ(refusal([&] { store.claimBotReview(ReviewBot::copilot, "/r", lowerCase); }), already);

    // Once the review is there, the bot may be asked again; the finished review is remembered.
    fixture.advance(60);
    // The review is dated 30 seconds after the claim and 30 before the clock's present time, so it
    // falls after the request it answers. The store finds it in the cached conversation.
    fixture.change([&](AppMetadata& metadata) {
        metadata.conversationCache["conversation#/r#5"] =
            CachedConversation{"", {copilotReview("PRR_9", "aaa", fixture.clock.adding(-30))}, fixture.clock};
    });
    store.claimBotReview(ReviewBot::copilot, "/r", summary);
    automation = fixture.document().pullRequestAutomation.at(key);
    // The second claim overwrites the first with the new time and notes PRR_9, so that this old
    // review can be told from the one now awaited.
    EXPECT_EQ(automation.botRequests->at(ReviewBot::copilot),
              (BotReviewRequest{"aaa", fixture.clock, "PRR_9"}));
    EXPECT_EQ(fixture.document().pullRequestAutomation.size(), 1u);

    // A new head may be claimed by the other bot.
    auto pushed = summary;
    // Copilot's second request is still outstanding, but it belongs to "aaa" and does not hold
    // "bbb".
    pushed.headCommit = "bbb";
    store.claimBotReview(ReviewBot::codeRabbit, "/r", pushed);
    automation = fixture.document().pullRequestAutomation.at(key);
    EXPECT_EQ(automation.preferredReviewBot, ReviewBot::codeRabbit);
    EXPECT_EQ(automation.botRequests->at(ReviewBot::codeRabbit).head, "bbb");
    // Claiming a review also makes that bot the repository's default.
    EXPECT_EQ(fixture.document().repositoryFeedbackDefaults.at("/r").reviewBot, ReviewBot::codeRabbit);
}

// A claim needs an open pull request with a known head. An empty head counts as a missing one, and
// a refused claim leaves no record.
TEST(PullRequestStoreClaimsTests, noClaimWithoutAnOpenHead) {
    struct Case {
        std::string state;
        std::optional<std::string> head;
    };
    for (const auto& [state, head] :
         std::vector<Case>{{"CLOSED", "aaa"}, {"MERGED", "aaa"}, {"OPEN", std::nullopt}, {"OPEN", ""}}) {
        StoreFixture fixture;
        auto summary = withState(openSummary(5, "feature/x", "aaa"), state);
        summary.headCommit = head;
        EXPECT_EQ(refusal([&] { fixture.store().claimBotReview(ReviewBot::copilot, "/r", summary); }),
                  "Wait for the current PR head before requesting a review.")
            << state;
        EXPECT_TRUE(fixture.document().pullRequestAutomation.empty()) << state;
    }
}

// The older form is just a time under a "copilot#summary#" key. It is read as a Copilot request
// with an unknown head and means nothing for CodeRabbit.
TEST(PullRequestStoreClaimsTests, readsTheOlderCopilotRecord) {
    StoreFixture fixture;
    auto store = fixture.store();
    auto summary = openSummary(5, "feature/x", "aaa");
    EXPECT_EQ(store.botReviewRequest(ReviewBot::copilot, "/r", summary), std::nullopt);
    fixture.change(
        [&](AppMetadata& metadata) { metadata.fetchedAt["copilot#summary#/r#5"] = fixture.clock; });
    EXPECT_EQ(store.botReviewRequest(ReviewBot::copilot, "/r", summary),
              (BotReviewRequest{std::nullopt, fixture.clock, std::nullopt}));
    EXPECT_EQ(store.botReviewRequest(ReviewBot::codeRabbit, "/r", summary), std::nullopt);
    // An older record names no head and so does not block a claim. Afterwards the new record is
    // the one that is read.
    store.claimBotReview(ReviewBot::copilot, "/r", summary);
    EXPECT_EQ(store.botReviewRequest(ReviewBot::copilot, "/r", summary)->head, "aaa");
}

// The mark holds for less than 3600 seconds: at 3599 it still counts, one second later it does
// not.
TEST(PullRequestStoreClaimsTests, aMergeRequestCountsAsRecentForAnHour) {
    StoreFixture fixture;
    auto store = fixture.store();
    store.rememberListing("/r", GitHubListScope::branch("feature/x"), {});
    fixture.change([&](AppMetadata& metadata) { metadata.fetchedAt["queue#/r"] = fixture.clock; });
    EXPECT_FALSE(store.mergeRequestedRecently("/r", "feature/x"));

    // Besides setting the mark, this drops the fetch times of the branch's listing and of the
    // queue, so both are due at once instead of showing the state from before the merge request.
    store.markMergeRequested("/r", {"feature/x"});
    auto document = fixture.document();
    EXPECT_FALSE(document.fetchedAt.contains("list#/r#branch(\"feature/x\")"));
    EXPECT_FALSE(document.fetchedAt.contains("queue#/r"));
    fixture.advance(3599);
    EXPECT_TRUE(store.mergeRequestedRecently("/r", "feature/x"));
    EXPECT_FALSE(store.mergeRequestedRecently("/r", "feature/y"));
    fixture.advance(1);
    EXPECT_FALSE(store.mergeRequestedRecently("/r", "feature/x"));

    // No branch still makes the queue due.
    fixture.change([&](AppMetadata& metadata) { metadata.fetchedAt["queue#/r"] = fixture.clock; });
    store.markMergeRequested("/r", {});
    EXPECT_FALSE(fixture.document().fetchedAt.contains("queue#/r"));
}

} // namespace
} // namespace corvanta
