/*
 * Checks botReady, which tells whether a review bot's answer for the current head is in and asks
 * the bot when it has not been asked yet. Each test stores a record through the rig, scripts what
 * the driver answers, calls botReady, and then compares the driver's operations and the record
 * read back from the store. The table covers single calls. The two tests after it count requestBot
 * calls over repeated passes and over two threads sharing one state file, where the stored request
 * is what keeps a bot from being asked twice for one head.
 */
#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Readiness.h"

#include <barrier>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::ScriptedAutofixDriver;
using Ops = std::vector<std::string>;

namespace {

const Date reviewedAt = Date::fromUtc(2026, 3, 4, 5, 6, 7);
const std::string copilotLogin = "copilot-pull-request-reviewer[bot]";

// Takes the wording from the production function, so the rows follow a change of text without
// being edited.
std::string noted(ReviewBot bot) {
    return waitingForReviewText(bot);
}

} // namespace

TEST(BotReady, Table) {
    using Rig = AutofixStoreRig;
    auto atHead = Rig::summary("h1");
    auto awaitingCopilot = atHead;
    // Only the summary handed to botReady carries this flag. The scripted fresh read is built from
    // freshHead alone, so the row shows that the caller's picture is enough to hold back a
    // request.
    awaitingCopilot.awaitsCopilotReview = true;
    auto reviewR1 = Rig::botReview(copilotLogin, "h1", "R1", reviewedAt);
    auto reviewR2 = Rig::botReview(copilotLogin, "h1", "R2", reviewedAt.adding(120));
    // The request lies between the two reviews: R1 at +0, the request at +60, R2 at +120. It also
    // names R1 as the completion already known, so R1 alone cannot answer it and R2 can.
    auto standing = BotReviewRequest{"h1", reviewedAt.adding(60), std::string("R1")};

    struct Case {
        const char* name;
        ReviewBot bot;
        PullRequestSummary summary;
        std::vector<ReviewComment> events;
        std::optional<BotReviewRequest> request; // stored before the call
        std::optional<std::string> freshHead;    // GitHub's head on the second, fresh read
        bool automatic = true;
        bool ready;
        // The whole list in order. An empty one asserts that the driver was not touched.
        Ops ops;
        std::optional<BotReviewRequest> expectedRequest; // date checked apart: "now" shows as dated
        // True where the call itself stamps the request. Otherwise the stored date must match
        // exactly, and for a review that was already there that means no date.
        bool dated = false;
        std::string pending;
    };
    // With a head but no request on record, the call goes on to the fresh summary. A bot is asked
    // only if that read still shows h1; with h2 neither request nor pending text is written. A
    // standing request for h1 settles the matter after the review comments alone, while one for h0
    // counts as none and is replaced. With automatic mode off the verdict is still given, but the
    // record stays as it was.
    const std::vector<Case> cases = {
        {"no head commit",
         ReviewBot::copilot,
         Rig::summary(std::nullopt),
         {},
         {},
         "h1",
         true,
         false,
         {},
         {},
         false,
         "before"},
        {"Copilot listed as requested reviewer",
         ReviewBot::copilot,
         awaitingCopilot,
         {},
         {},
         "h1",
         true,
         false,
         {"reviewComments", "summary"},
         BotReviewRequest{"h1", {}, {}},
         true,
         noted(ReviewBot::copilot)},
        {"CodeRabbit not asked yet",
         ReviewBot::codeRabbit,
         atHead,
         {},
         {},
         "h1",
         true,
         false,
         {"reviewComments", "summary", "requestBot"},
         BotReviewRequest{"h1", {}, {}},
         true,
         noted(ReviewBot::codeRabbit)},
        {"review of this head already there",
         ReviewBot::copilot,
         atHead,
         {reviewR1},
         {},
         "h1",
         true,
         true,
         {"reviewComments", "summary"},
         BotReviewRequest{"h1", std::nullopt, std::string("R1")},
         false,
         ""},
        {"standing request, only the earlier review",
         ReviewBot::copilot,
         atHead,
         {reviewR1},
         standing,
         "h1",
         true,
         false,
         {"reviewComments"},
         standing,
         false,
         "before"},
        {"standing request answered by a newer review",
         ReviewBot::copilot,
         atHead,
         {reviewR1, reviewR2},
         standing,
         "h1",
         true,
         true,
         {"reviewComments"},
         standing,
         false,
         "before"},
        {"request for an older head is renewed",
         ReviewBot::copilot,
         atHead,
         {},
         BotReviewRequest{"h0", reviewedAt, {}},
         "h1",
         true,
         false,
         {"reviewComments", "summary", "requestBot"},
         BotReviewRequest{"h1", {}, {}},
         true,
         noted(ReviewBot::copilot)},
        {"head moved before the fresh read",
         ReviewBot::copilot,
         atHead,
         {},
         {},
         "h2",
         true,
         false,
         {"reviewComments", "summary"},
         {},
         false,
         "before"},
        {"loop not automatic",
         ReviewBot::copilot,
         atHead,
         {reviewR1},
         {},
         "h1",
         false,
         true,
         {"reviewComments", "summary"},
         {},
         false,
         "before"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = Rig::record();
        record.isAutomatic = row.automatic;
        record.autofixCopilot = true;
        record.preferredReviewBot = row.bot;
        // A marker: a row that expects "before" shows that the call left the text alone, while one
        // that expects an empty text shows that it was cleared.
        record.pending = "before";
        if (row.request)
            record.botRequests = std::map<ReviewBot, BotReviewRequest>{{row.bot, *row.request}};
        rig.put(record);
        rig.fake.script.reviewComments.always(row.events);
        rig.fake.script.summary.always(Rig::summary(row.freshHead));

        EXPECT_EQ(botReady(row.bot, record, row.summary, rig.context(), false), row.ready);
        EXPECT_EQ(rig.fake.operations(), row.ops);
        // Read back from the store, since that is where the next pass and other coordinators look.
        auto stored = *rig.stored();
        EXPECT_EQ(stored.pending, row.pending);
        auto request = stored.botRequest(row.bot);
        // ASSERT leaves the whole test, so the dereferences below cannot meet a missing request,
        // but a mismatch here also ends the remaining rows.
        ASSERT_EQ(request.has_value(), row.expectedRequest.has_value());
        if (!request)
            continue;
        EXPECT_EQ(request->head, row.expectedRequest->head);
        EXPECT_EQ(request->previousCompletion, row.expectedRequest->previousCompletion);
        if (row.dated) {
            ASSERT_TRUE(request->date);
            // Whole seconds, so the record kept in memory equals the one read back from the file.
            EXPECT_EQ(rig.store.load().pullRequestAutomation, rig.store.loadFromDisk().pullRequestAutomation);
            // A date kept in whole seconds may be rounded up past the present instant, so up to
            // one second ahead is accepted.
            EXPECT_LE(request->date->secondsSince(Date::now()), 1.0);
        } else {
            EXPECT_EQ(request->date, row.expectedRequest->date);
        }
    }
}

// The caller's reading of the record never holds the request: each pass starts from the record as
// it was before, as a refresh that read it before another one wrote would.
TEST(BotReady, AsksOncePerHeadAcrossPasses) {
    AutofixStoreRig rig;
    auto record = AutofixStoreRig::record();
    record.autofixCopilot = true;
    record.preferredReviewBot = ReviewBot::codeRabbit;
    rig.put(record);
    rig.fake.script.reviewComments.always({});
    rig.fake.script.summary.always(AutofixStoreRig::summary("h1"));

    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_FALSE(
            botReady(ReviewBot::codeRabbit, record, AutofixStoreRig::summary("h1"), rig.context(), false));
        // The second call of a pass does hold the stored request, so both the stale and the
        // current reading are tried.
        auto current = *rig.stored();
        EXPECT_FALSE(
            botReady(ReviewBot::codeRabbit, current, AutofixStoreRig::summary("h1"), rig.context(), false));
    }
    // Six calls, one request: the first call records h1, and the other five must find it in the
    // store.
    EXPECT_EQ(rig.fake.calls("requestBot").size(), 1u);
    auto stored = *rig.stored();
    EXPECT_EQ(stored.botRequest(ReviewBot::codeRabbit)->head, "h1");

    // A push moves the head: the bot is asked once more, for the new head.
    rig.fake.script.summary.always(AutofixStoreRig::summary("h2"));
    for (int pass = 0; pass < 3; ++pass)
        botReady(ReviewBot::codeRabbit, *rig.stored(), AutofixStoreRig::summary("h2"), rig.context(), false);
    // The count runs on from above: one request for h1 and one for h2.
    EXPECT_EQ(rig.fake.calls("requestBot").size(), 2u);
    EXPECT_EQ(rig.stored()->botRequest(ReviewBot::codeRabbit)->head, "h2");
}

// Two coordinators with their own drivers and store values on one state file, both past their
// reads before either records: only one asks the bot.
TEST(BotReady, TwoCoordinatorsRacingAskOnce) {
    AutofixStoreRig rig;
    auto record = AutofixStoreRig::record();
    record.autofixCopilot = true;
    record.preferredReviewBot = ReviewBot::codeRabbit;
    rig.put(record);

    // Each round has its own head, h0 to h19, so a request left by one round cannot answer for the
    // next.
    constexpr int rounds = 20;
    std::barrier bothRead(2);
    ScriptedAutofixDriver fakes[2];
    std::vector<std::string> heads;
    for (int round = 0; round < rounds; ++round)
        heads.push_back("h" + std::to_string(round));
    for (auto& fake : fakes) {
        fake.script.reviewComments.always({});
        // Queues one answer per round. The barrier sits inside the answer, so neither thread
        // leaves its summary read before the other has arrived. Both must therefore read in each
        // round; if one skipped it, the other would wait forever.
        for (const auto& head : heads)
            fake.script.summary.thenAnswer([&bothRead, head] {
                bothRead.arrive_and_wait();
                return std::optional(AutofixStoreRig::summary(head));
            });
    }
    auto run = [&](int which) {
        // Each thread opens its own store on the same path, so the exclusion has to work through
        // the file and not through a shared object.
        MetadataStore store(rig.store.file);
        for (const auto& head : heads) {
            AutofixContext context{PullRequestAutomation::key(AutofixStoreRig::url), store,
                                   fakes[which].driver()};
            botReady(ReviewBot::codeRabbit, record, AutofixStoreRig::summary(head), context, false);
        }
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();

    // Either thread may win a round, so only the sum is fixed: 20 requests for 20 heads.
    EXPECT_EQ(fakes[0].calls("requestBot").size() + fakes[1].calls("requestBot").size(), heads.size());
    // The barrier keeps the threads in step through the same list, so the last request stored is
    // for h19.
    EXPECT_EQ(rig.stored()->botRequest(ReviewBot::codeRabbit)->head, heads.back());
}
