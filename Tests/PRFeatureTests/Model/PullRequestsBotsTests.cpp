/*
 * Checks which review bot the tab offers, when a bot may be asked, and what a request leaves
 * behind. The two table tests write cached conversation events and automation records into the
 * rig's store, then open a tab and compare its answers with the row. The two request tests script
 * gh's reply, await requestBotReview, and compare the recorded gh runs, the messages and what the
 * tab then allows. The head commit ties these together: a request counts as current while its head
 * equals the summary's.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;

// The default head "aaa" is the commit that the tables treat as current, so a request made for
// "old" is outdated; std::nullopt gives a summary without a head.
PullRequestSummary headed(std::int64_t number, std::optional<std::string> head = "aaa") {
    auto summary = listed(number);
    summary.headCommit = std::move(head);
    return summary;
}

// Every event gets the id -1, so the cases differ just by author and author type.
ReviewComment event(std::string author, std::optional<std::string> type) {
    ReviewComment made;
    made.id = -1;
    made.author = std::move(author);
    made.authorType = std::move(type);
    return made;
}

// The key joins the repository path and the number, as in "conversation#<path>#12", and must match
// what the tab looks up or the events go unseen. A second call for the same number replaces the
// first list.
void storeEvents(const Rig& rig, AppMetadata& record, std::int64_t number,
                 std::vector<ReviewComment> events) {
    record.conversationCache["conversation#" + rig.repository.path + "#" + std::to_string(number)] =
        CachedConversation{"", std::move(events), Date::now()};
}

// Creates the record on first use and returns the existing one afterwards. The reference points
// into the metadata passed in, so use it while that metadata is alive, as the store callbacks here
// do.
PullRequestAutomation& automation(const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
    auto key = PullRequestAutomation::key(summary.url);
    if (!record.pullRequestAutomation.count(key))
        record.pullRequestAutomation[key] =
            PullRequestAutomation(rig.repository.path, summary.number, summary.url);
    return record.pullRequestAutomation[key];
}

// Keeps one request per bot: a second call for the same bot overwrites the first. With dated false
// the request has a head but no date.
void ask(PullRequestAutomation& record, ReviewBot bot, std::string head, bool dated = true) {
    if (!record.botRequests)
        record.botRequests.emplace();
    (*record.botRequests)[bot] = BotReviewRequest::made(
        std::move(head), dated ? std::optional<Date>(Date::now()) : std::nullopt, std::nullopt);
}

// The rows fix an order of precedence. A dated request for the current head wins, then with an
// older dated request the preferred bot, then CodeRabbit if enabled, then the bot that was not
// asked last. Without a dated request the conversation decides, and it must point to a single bot.
TEST(PullRequestsBots, TheBotOfferedFollowsRequestsPreferencesAndTheConversation) {
    using Prepare = std::function<void(const Rig&, AppMetadata&, const PullRequestSummary&)>;
    struct Case {
        const char* name;
        Prepare prepare;
        std::optional<ReviewBot> offered;
    };
    const std::vector<Case> cases{
        {"nothing known", [](const Rig&, AppMetadata&, const PullRequestSummary&) {}, std::nullopt},
        {"only CodeRabbit commented",
         [](const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
             // The author matches with the "[bot]" suffix here and without it in the next case;
             // octocat's event does not count against CodeRabbit.
             storeEvents(rig, record, summary.number,
                         {event("coderabbitai[bot]", "Bot"), event("octocat", "User")});
         },
         ReviewBot::codeRabbit},
        {"both bots commented",
         [](const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
             storeEvents(rig, record, summary.number,
                         {event("coderabbitai", "Bot"), event("copilot-pull-request-reviewer", "Bot")});
         },
         std::nullopt},
        {"a user named like the bot",
         [](const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
             // The name alone is not enough: the author type "User" rules the event out.
             storeEvents(rig, record, summary.number, {event("coderabbitai", "User")});
         },
         std::nullopt},
        {"the automation's request for this head",
         [](const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
             // The preference names the other bot on purpose, so CodeRabbit can only come from the
             // request for "aaa".
             auto& made = automation(rig, record, summary);
             ask(made, ReviewBot::codeRabbit, "aaa");
             made.preferredReviewBot = ReviewBot::copilot;
         },
         ReviewBot::codeRabbit},
        {"an older request and a preferred bot",
         [](const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
             auto& made = automation(rig, record, summary);
             ask(made, ReviewBot::copilot, "old");
             made.preferredReviewBot = ReviewBot::codeRabbit;
         },
         ReviewBot::codeRabbit},
        {"an older request, CodeRabbit chosen once",
         [](const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
             auto& made = automation(rig, record, summary);
             ask(made, ReviewBot::copilot, "old");
             made.codeRabbitEnabled = true;
         },
         ReviewBot::codeRabbit},
        {"an older request, nothing preferred",
         [](const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
             // CodeRabbit was asked for "old" and nothing is preferred, so the offer alternates to
             // Copilot.
             ask(automation(rig, record, summary), ReviewBot::codeRabbit, "old");
         },
         ReviewBot::copilot},
        {"an undated request counts as none",
         [](const Rig& rig, AppMetadata& record, const PullRequestSummary& summary) {
             // Head and preference both point to CodeRabbit, yet nothing is offered: without a
             // date the request is ignored, and a preference does not count on its own.
             auto& made = automation(rig, record, summary);
             ask(made, ReviewBot::codeRabbit, "aaa", false);
             made.preferredReviewBot = ReviewBot::codeRabbit;
         },
         std::nullopt},
    };
    for (const auto& each : cases) {
        // A fresh rig per row keeps one row's stored requests and conversations out of the next.
        Rig rig;
        auto summary = headed(12);
        rig.store.updatePersisting([&](AppMetadata& record) { each.prepare(rig, record, summary); });
        EXPECT_EQ(rig.tab()->selectedReviewBot(summary), each.offered) << each.name;
    }
}

// A bot may be asked when the pull request is open, has a non-empty head and no dated request
// holds that head. The hold covers both bots: a Copilot request for "aaa" blocks CodeRabbit too,
// until the head becomes "bbb".
TEST(PullRequestsBots, WhetherABotMayBeAskedNow) {
    struct Case {
        const char* name;
        std::optional<std::string> head;
        std::string state;
        std::function<void(PullRequestAutomation&)> requests;
        bool copilot;
        bool codeRabbit;
    };
    // The loop still creates an automation record for these rows, so "nothing asked" means a
    // record without requests, not a missing record.
    auto none = [](PullRequestAutomation&) {};
    const std::vector<Case> cases{
        {"no head", std::nullopt, "OPEN", none, false, false},
        {"empty head", "", "OPEN", none, false, false},
        {"closed", "aaa", "CLOSED", none, false, false},
        {"nothing asked", "aaa", "OPEN", none, true, true},
        {"Copilot holds the head, waiting", "aaa", "OPEN",
         [](PullRequestAutomation& record) { ask(record, ReviewBot::copilot, "aaa"); }, false, false},
        {"after a push", "bbb", "OPEN",
         [](PullRequestAutomation& record) { ask(record, ReviewBot::copilot, "aaa"); }, true, true},
        {"an undated request of the other bot does not block", "aaa", "OPEN",
         [](PullRequestAutomation& record) { ask(record, ReviewBot::codeRabbit, "aaa", false); }, true, true},
    };
    for (const auto& each : cases) {
        Rig rig;
        auto summary = headed(12, each.head);
        summary.state = each.state;
        rig.store.updatePersisting(
            [&](AppMetadata& record) { each.requests(automation(rig, record, summary)); });
        auto model = rig.tab();
        EXPECT_EQ(model->canRequestBotReview(ReviewBot::copilot, summary), each.copilot) << each.name;
        EXPECT_EQ(model->canRequestBotReview(ReviewBot::codeRabbit, summary), each.codeRabbit) << each.name;
    }
}

// The exact gh arguments, used both to script the reply and to find the run, so the two cannot
// drift apart. gh itself fills in {owner} and {repo}.
std::vector<std::string> comment(std::int64_t number) {
    return {"api",  "--method",
            "POST", "repos/{owner}/{repo}/issues/" + std::to_string(number) + "/comments",
            "-f",   "body=@coderabbitai review"};
}

TEST(PullRequestsBots, ARequestIsClaimedThenAskedOfGitHubThenNoted) {
    Rig rig;
    rig.gh.answer(comment(5), "{}");
    auto model = rig.tab();
    auto summary = headed(5);

    EXPECT_TRUE(await(model->requestBotReview(ReviewBot::codeRabbit, summary)));

    auto runs = rig.ghRuns();
    auto asked = std::find(runs.begin(), runs.end(), comment(5));
    // Must stop the test on failure, because the next search starts at this run; starting there is
    // what proves the order.
    ASSERT_NE(asked, runs.end());
    EXPECT_NE(std::find(asked, runs.end(), Rig::view(5)), runs.end()); // the summary is read again after
    EXPECT_EQ(model->botAsks(), 1);
    EXPECT_GE(rig.cacheGeneration(), 1);
    EXPECT_EQ(rig.messages(),
              (std::vector<std::string>{"widgets: `feature`: Asked CodeRabbit to review #5."}));
    auto stored = rig.store.load().pullRequestAutomation.at(PullRequestAutomation::key(summary.url));
    EXPECT_EQ(stored.preferredReviewBot, ReviewBot::codeRabbit);
    // The stored request now holds head "aaa", which blocks both bots although CodeRabbit alone
    // was asked.
    EXPECT_FALSE(model->canRequestBotReview(ReviewBot::codeRabbit, summary));
    EXPECT_FALSE(model->canRequestBotReview(ReviewBot::copilot, summary));
    EXPECT_EQ(model->selectedReviewBot(summary), ReviewBot::codeRabbit);

    // A second press for the same head stops before anything reaches GitHub.
    auto before = rig.ghRuns().size();
    EXPECT_FALSE(await(model->requestBotReview(ReviewBot::codeRabbit, summary)));
    EXPECT_EQ(rig.ghRuns().size(), before);
}

TEST(PullRequestsBots, ARefusedRequestIsReportedAndKeepsTheClaim) {
    Rig rig;
    // gh exits with 1 and the reason on its error output; the message shown to the user has to
    // carry that reason.
    rig.gh.answer({"api", "--method", "POST", "repos/{owner}/{repo}/pulls/7/requested_reviewers", "-f",
                   "reviewers[]=copilot-pull-request-reviewer[bot]"},
                  "", 1, "HTTP 422: Reviews may only be requested from collaborators");
    auto model = rig.tab();
    auto summary = headed(7);

    EXPECT_FALSE(await(model->requestBotReview(ReviewBot::copilot, summary)));

    ASSERT_EQ(rig.messages().size(), 1u);
    // rfind with position 0 can match just at the start, so this is a prefix check.
    EXPECT_EQ(rig.messages().front().rfind("widgets: `feature`: ", 0), 0u);
    EXPECT_NE(rig.messages().front().find("Reviews may only be requested from collaborators"),
              std::string::npos)
        << rig.messages().front();
    // A refused request still counts as an ask, and the summary is still read again.
    EXPECT_EQ(model->botAsks(), 1);
    auto runs = rig.ghRuns();
    EXPECT_NE(std::find(runs.begin(), runs.end(), Rig::view(7)), runs.end());
    // The claim outlives the refusal, so the same head cannot be asked again.
    EXPECT_FALSE(model->canRequestBotReview(ReviewBot::copilot, summary));
}

} // namespace
} // namespace corvanta::testing
