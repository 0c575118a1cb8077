/*
 * Checks how finished bot reviews are recognised among a pull request's events, and how that
 * decides whether a requested review is still awaited. Small builders make the events, the pull
 * request summary and CodeRabbit's comment text, so a case spells out little more than what
 * matters to it. The tests go from finding the latest completion, through CodeRabbit's two sources
 * of completions, to isWaiting, which weighs such events against a stored request.
 */
#include "CorvantaData/Automation/CodeRabbitFeedback.h"
#include "CorvantaData/Automation/ReviewBot+Completion.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Times differ in the minute alone, so the numbers in the cases can be compared directly: at(3) is
// later than at(2).
Date at(int minute) {
    return Date::fromUtc(2025, 3, 4, 5, minute);
}

// The defaults describe a bot's event with node id "N". The numeric id is fixed at 42, which is
// what a completion is named after when the node id is missing.
ReviewComment event(std::string author, std::string kind, std::optional<std::string> commit,
                    std::optional<Date> date, std::optional<std::string> nodeID = "N",
                    std::optional<std::string> type = "Bot", std::string body = "") {
    return ReviewComment{42,
                         std::move(author),
                         std::move(body),
                         std::move(kind),
                         std::move(nodeID),
                         std::move(type),
                         std::move(commit),
                         date};
}

// The head is optional because a summary may lack one; the CodeRabbit test passes nullopt for that
// case.
PullRequestSummary headed(std::optional<std::string> head, bool awaitsCopilot = false) {
    PullRequestSummary summary;
    summary.headCommit = std::move(head);
    summary.awaitsCopilotReview = awaitsCopilot;
    return summary;
}

const std::string copilot = "copilot-pull-request-reviewer[bot]";

// Builds the comment that stands for a finished review. The head commit comes after "between 000
// and" and the run id sits in backticks, both between the start and end markers.
std::string rabbitSummary(const std::string& head, const std::string& run) {
    return "Walkthrough\n<!-- recent_review_start -->\nReviewing files that changed from the base and "
           "between "
           "000 and " +
           head + ".\nNo actionable comments were generated in the recent review.\n**Run ID**: `" + run +
           "`\n<!-- recent_review_end -->";
}

// An event counts when it comes from the bot's login with type Bot, has a date, is not pending and
// belongs to the head, unless the head is ignored. The latest date wins, and on a tie the earlier
// entry in the list stays: B and C are both at minute 3, and B is returned.
TEST(ReviewBotCompletionTests, findsTheLatestFinishedCopilotReview) {
    struct Case {
        std::string what;
        std::vector<ReviewComment> events;
        bool ignoringHead;
        std::optional<BotReviewCompletion> expected;
    };
    const std::vector<Case> cases{
        {"a review of the head",
         {event(copilot, "COMMENTED", "h", at(1), "R1")},
         false,
         BotReviewCompletion{"R1", at(1)}},
        {"a user named like the bot",
         {event(copilot, "APPROVED", "h", at(1), "R1", "User")},
         false,
         std::nullopt},
        {"another bot", {event("coderabbitai[bot]", "APPROVED", "h", at(1))}, false, std::nullopt},
        {"a pending review", {event(copilot, "PENDING", "h", at(1))}, false, std::nullopt},
        {"an older commit", {event(copilot, "COMMENTED", "old", at(1), "R1")}, false, std::nullopt},
        {"an older commit, head ignored",
         {event(copilot, "COMMENTED", "old", at(1), "R1")},
         true,
         BotReviewCompletion{"R1", at(1)}},
        {"no date", {event(copilot, "COMMENTED", "h", std::nullopt)}, false, std::nullopt},
        {"no node id",
         {event(copilot, "COMMENTED", "h", at(1), std::nullopt)},
         false,
         BotReviewCompletion{"42", at(1)}},
        {"the first of equally late ones",
         {event(copilot, "COMMENTED", "h", at(1), "A"), event(copilot, "APPROVED", "h", at(3), "B"),
          event(copilot, "CHANGES_REQUESTED", "h", at(3), "C")},
         false,
         BotReviewCompletion{"B", at(3)}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(completion(ReviewBot::copilot, headed("h"), test.events, test.ignoringHead), test.expected)
            << test.what;
}

// CodeRabbit finishes either with a review, tied to a commit, or with its summary comment, whose
// commit is read from the text. The summary's completion id joins node id and run id, giving
// "IC_1:run-7", so a new run in the same comment gets a new id.
TEST(ReviewBotCompletionTests, readsCodeRabbitReviewsAndItsSummaryComment) {
    auto review = event("coderabbitai[bot]", "COMMENTED", "h", at(1), "R1");
    auto summary = event("coderabbitai", "", std::nullopt, at(2), "IC_1", "Bot", rabbitSummary("h", "run-7"));
    EXPECT_EQ(CodeRabbitFeedback::completions({review, summary}, "h"),
              (std::vector<BotReviewCompletion>{{"R1", at(1)}, {"IC_1:run-7", at(2)}}));
    // After a push the summary names another head, and the review was of another commit.
    EXPECT_TRUE(CodeRabbitFeedback::completions({review, summary}, "h2").empty());
    // The backtick before the run id has no closing partner, so no run can be read although the
    // head and the finishing sentence are there.
    auto noRun = summary;
    noRun.body =
        "<!-- recent_review_start -->between 000 and h.\nNo actionable comments were generated in the "
        "recent review.\n**Run ID**: `<!-- recent_review_end -->";
    auto user = summary;
    user.authorType = "User";
    auto undated = summary;
    undated.date = std::nullopt;
    // The three are passed together, and an empty result means that none of them counted.
    EXPECT_TRUE(CodeRabbitFeedback::completions({noRun, user, undated}, "h").empty());
    // Both events qualify for head "h", and the summary at minute 2 is later than the review at
    // minute 1.
    EXPECT_EQ(completion(ReviewBot::codeRabbit, headed("h"), {review, summary}, false),
              (BotReviewCompletion{"IC_1:run-7", at(2)}));
    // Without a known head CodeRabbit yields nothing, even when the head is to be ignored.
    EXPECT_EQ(completion(ReviewBot::codeRabbit, headed(std::nullopt), {review, summary}, true), std::nullopt);
}

// Waiting ends with a completion strictly later than the request: minute 3 ends a request of
// minute 2, while minute 2 itself does not. A request that has no date, or that names a head other
// than the current one, is not waited for.
TEST(ReviewBotCompletionTests, waitsUntilAReviewNewerThanTheRequestArrives) {
    struct Case {
        std::string what;
        ReviewBot bot;
        PullRequestSummary summary;
        std::optional<BotReviewRequest> request;
        std::vector<ReviewComment> events;
        bool waiting;
    };
    // The last member is the completion already known when asking. The case that sets it to "N"
    // keeps waiting although the event is later, because that event carries the same id.
    BotReviewRequest asked{"h", at(2), std::nullopt};
    const std::vector<Case> cases{
        {"copilot still requested", ReviewBot::copilot, headed("h", true), std::nullopt, {}, true},
        {"no request", ReviewBot::copilot, headed("h"), std::nullopt, {}, false},
        {"an undated request",
         ReviewBot::copilot,
         headed("h"),
         BotReviewRequest{"h", std::nullopt, std::nullopt},
         {},
         false},
        {"a request for another head", ReviewBot::copilot, headed("h2"), asked, {}, false},
        {"nothing since",
         ReviewBot::copilot,
         headed("h"),
         asked,
         {event(copilot, "COMMENTED", "h", at(1))},
         true},
        {"a review at the request's time",
         ReviewBot::copilot,
         headed("h"),
         asked,
         {event(copilot, "COMMENTED", "h", at(2))},
         true},
        {"a review after it",
         ReviewBot::copilot,
         headed("h"),
         asked,
         {event(copilot, "COMMENTED", "h", at(3))},
         false},
        {"only the review known when asking",
         ReviewBot::copilot,
         headed("h"),
         BotReviewRequest{"h", at(2), "N"},
         {event(copilot, "COMMENTED", "h", at(3), "N")},
         true},
        {"a headless request weighs any commit",
         ReviewBot::copilot,
         headed("h"),
         BotReviewRequest{std::nullopt, at(2), std::nullopt},
         {event(copilot, "COMMENTED", "old", at(3))},
         false},
        {"coderabbit's summary after the request",
         ReviewBot::codeRabbit,
         headed("h"),
         asked,
         {event("coderabbitai[bot]", "", std::nullopt, at(3), "IC", "Bot", rabbitSummary("h", "r"))},
         false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(isWaiting(test.bot, test.summary, test.request, test.events), test.waiting) << test.what;
}

} // namespace
} // namespace corvanta
