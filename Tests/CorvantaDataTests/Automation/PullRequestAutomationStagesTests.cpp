/*
 * Exercises how PullRequestAutomation decides whether its feedback loop runs, which round may
 * start next and which review bot applies. Tests set the record's fields directly or go through
 * startLoop, stopLoop, countRound and retryPush, then read the answers derived from those fields.
 * Work has a local stage with its own LocalAutofixRounds, and GitHub rounds follow once that
 * record is marked complete. Bot settings exist as older flags and as newer preferred or per-bot
 * fields, and the later tests pin which of them wins. Table cases build a fresh record, so no case
 * inherits state from another.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Kind = AutofixAttempt::Kind;

// The baseline the tests change: loop not automatic, no sources selected, no local rounds record,
// and both round limits reading as 1. A change to these defaults shifts the expected values of
// many cases below.
PullRequestAutomation newStagesRecord() {
    return PullRequestAutomation("/repos/app", 7, "https://github.com/o/app/pull/7");
}

// Only the sources and the commit request vary between tests; the other fields are fixed fillers.
// Passing commitRequestedHead marks the attempt as a request to commit, which countRound treats
// differently from a fixing round.
AutofixAttempt attemptOf(std::set<Kind> sources,
                         std::optional<std::string> commitRequestedHead = std::nullopt) {
    AutofixAttempt attempt;
    attempt.id = "A";
    attempt.sources = std::move(sources);
    // Both heads get the same value, so the attempt starts with the local and remote branch in
    // agreement.
    attempt.head = attempt.remoteHead = "0123456789abcdef";
    attempt.branch = "b";
    attempt.worktreePath = "/w";
    attempt.sessionName = "s";
    attempt.paneID = "%1";
    attempt.commitRequestedHead = std::move(commitRequestedHead);
    return attempt;
}

// Leaves the commit field at its default, which matters where whole records are compared:
// StartLoop expects a commit set earlier to be gone. The limit is stored as given, even when it is
// out of range, because the clamping cases depend on that.
LocalAutofixRounds rounds(std::int64_t limit, std::int64_t started, bool isComplete) {
    LocalAutofixRounds r;
    r.limit = limit;
    r.started = started;
    r.isComplete = isComplete;
    return r;
}

// The flag is written after made() so that a case fixes it explicitly in both directions. False
// stands for a push waiting for the user, true for one that has been asked to run again.
FailedAutofixPush failure(bool retryRequested) {
    auto failed = FailedAutofixPush::made("refused", attemptOf({Kind::checks}), "c");
    failed.retryRequested = retryRequested;
    return failed;
}

// The two predicates differ on purpose: a record may need refreshing while its loop is idle.
// Threads left to resolve, a failed push waiting for the user, and a pushed commit after a stop
// all give running false but needsRefresh true. In these cases a running loop also needs
// refreshing.
TEST(PullRequestAutomationStages, LoopRunsWhileAutomaticOrWorkIsInFlight) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> setUp;
        bool running, needsRefresh;
    } cases[] = {
        {"new record", [](auto&) {}, false, false},
        {"automatic", [](auto& r) { r.isAutomatic = true; }, true, true},
        {"attempt", [](auto& r) { r.attempt = attemptOf({Kind::checks}); }, true, true},
        {"pushed commit", [](auto& r) { r.pushedCommit = "c"; }, true, true},
        {"pushed commit, finished",
         [](auto& r) {
             // A finished result does not end the loop while a pushed commit is still recorded, so
             // this case stays running. Compare the next case, where a stop does end it.
             r.pushedCommit = "c";
             r.loopResult = FeedbackLoopResult::finished;
         },
         true, true},
        {"pushed commit, stopped",
         [](auto& r) {
             // The stopped result overrides the pushed commit for isLoopRunning, but the commit
             // still has to be confirmed, so needsRefresh remains true.
             r.pushedCommit = "c";
             r.loopResult = FeedbackLoopResult::stopped;
         },
         false, true},
        {"failed push waiting for the user", [](auto& r) { r.failedPush = failure(false); }, false, true},
        {"failed push, retry asked", [](auto& r) { r.failedPush = failure(true); }, true, true},
        {"threads to resolve",
         [](auto& r) {
             // An unresolved thread is enough by itself to require a refresh, without making the
             // loop count as running.
             r.resolutions["T"] = {"h", "c", false};
         },
         false, true},
        {"result only", [](auto& r) { r.loopResult = FeedbackLoopResult::failed; }, false, false},
    };
    for (auto& c : cases) {
        auto record = newStagesRecord();
        c.setUp(record);
        EXPECT_EQ(record.isLoopRunning(), c.running) << c.name;
        EXPECT_EQ(record.needsRefresh(), c.needsRefresh) << c.name;
    }
}

// Limits are clamped to the range 1 to 3 when a start is decided. A roundLimit of 9 with 2 started
// allows a third round, and with 3 started it refuses; a limit of 0 still allows one. An
// unfinished local stage blocks GitHub rounds: with local rounds 2 of 2 and CI on, nothing starts
// although 0 of 3 GitHub rounds are used. Only isComplete hands over to GitHub.
TEST(PullRequestAutomationStages, CanStartRoundFollowsTheStageAndClampedLimits) {
    struct Case {
        const char* name;
        bool automatic, local, ci;
        std::optional<LocalAutofixRounds> localRounds;
        std::int64_t roundLimit, roundsStarted;
        bool localStage, canStart;
    } cases[] = {
        {"not automatic", false, false, true, std::nullopt, 1, 0, false, false},
        {"no sources at all", true, false, false, std::nullopt, 1, 0, false, false},
        {"GitHub round 1 of 1", true, false, true, std::nullopt, 1, 0, false, true},
        {"GitHub limit reached", true, false, true, std::nullopt, 1, 1, false, false},
        {"limit 0 allows one", true, false, true, std::nullopt, 0, 0, false, true},
        {"limit 0 after one", true, false, true, std::nullopt, 0, 1, false, false},
        {"limit 9 allows three", true, false, true, std::nullopt, 9, 2, false, true},
        {"limit 9 stops at three", true, false, true, std::nullopt, 9, 3, false, false},
        {"local stage without rounds record", true, true, false, std::nullopt, 1, 0, true, true},
        {"local 2 of 2 waits although CI is on", true, true, true, rounds(2, 2, false), 3, 0, true, false},
        {"local 1 of 2", true, true, false, rounds(2, 1, false), 1, 0, true, true},
        {"local limit 5 used as 3", true, true, false, rounds(5, 3, false), 1, 0, true, false},
        {"local limit -1 used as 1", true, true, false, rounds(-1, 0, false), 1, 0, true, true},
        {"local complete moves to GitHub", true, true, true, rounds(1, 1, true), 1, 0, false, true},
        {"local complete, nothing remote", true, true, false, rounds(1, 1, true), 1, 0, false, false},
    };
    for (auto& c : cases) {
        auto record = newStagesRecord();
        record.isAutomatic = c.automatic;
        record.autofixLocalReviews = c.local;
        record.autofixCI = c.ci;
        record.localRounds = c.localRounds;
        record.roundLimit = c.roundLimit;
        record.roundsStarted = c.roundsStarted;
        // Checked separately from canStartRound because a refusal has several causes: the local
        // stage may be exhausted, or the record may have left it with no remote source to move on
        // to.
        EXPECT_EQ(record.isLocalStage(), c.localStage) << c.name;
        EXPECT_EQ(record.canStartRound(), c.canStart) << c.name;
    }
}

TEST(PullRequestAutomationStages, RemoteSourcesIncludeEitherBotFlag) {
    auto record = newStagesRecord();
    EXPECT_FALSE(record.hasRemoteSources());
    record.codeRabbitEnabled = true;
    EXPECT_TRUE(record.hasRemoteSources());
    // Starts again from a clean record so that autofixReviews is tested alone. With
    // codeRabbitEnabled still set, the last check would pass even if the reviews flag were
    // ignored.
    record = newStagesRecord();
    record.autofixReviews = true;
    EXPECT_TRUE(record.hasRemoteSources());
}

// Turning on either bot selects the whole group of copilot, codeRabbit and githubReview, not just
// the bot that was switched on. A codeRabbitEnabled of false adds nothing, the same as an absent
// one. The local switch maps to localReview without touching the others.
TEST(PullRequestAutomationStages, SelectedSourcesFollowTheSwitches) {
    struct Case {
        bool ci, reviews, local, copilot;
        std::optional<bool> codeRabbit;
        std::set<Kind> expected;
    } cases[] = {
        {false, false, false, false, std::nullopt, {}},
        {true, false, false, false, std::nullopt, {Kind::checks}},
        {false, true, true, false, false, {Kind::reviews, Kind::localReview}},
        {false, false, false, true, std::nullopt, {Kind::copilot, Kind::codeRabbit, Kind::githubReview}},
        {true,
         false,
         false,
         false,
         true,
         {Kind::checks, Kind::copilot, Kind::codeRabbit, Kind::githubReview}},
    };
    for (auto& c : cases) {
        auto record = newStagesRecord();
        record.autofixCI = c.ci;
        record.autofixReviews = c.reviews;
        record.autofixLocalReviews = c.local;
        record.autofixCopilot = c.copilot;
        record.codeRabbitEnabled = c.codeRabbit;
        EXPECT_EQ(record.selectedSources(), c.expected);
    }
}

// One attempt can advance both counters: localReview with checks adds 1 to the local count and 1
// to the GitHub count. Existing work alone adds to neither, while unavailable falls to the GitHub
// side. An attempt with commitRequestedHead set counts nothing, whatever its sources, so asking an
// agent to commit does not use up a round.
TEST(PullRequestAutomationStages, CountRoundCountsEachStageItsCarries) {
    struct Case {
        const char* name;
        AutofixAttempt attempt;
        std::int64_t localStarted, roundsStarted;
        bool createsRounds;
    } cases[] = {
        {"existing work only", attemptOf({Kind::existingWork}), 0, 0, false},
        {"local and CI", attemptOf({Kind::localReview, Kind::checks}), 1, 1, true},
        {"local and existing work", attemptOf({Kind::localReview, Kind::existingWork}), 1, 0, true},
        {"bots", attemptOf({Kind::copilot, Kind::githubReview}), 0, 1, false},
        {"unavailable counts as GitHub", attemptOf({Kind::unavailable}), 0, 1, false},
        {"commit request", attemptOf({Kind::localReview, Kind::checks}, "h"), 0, 0, false},
    };
    for (auto& c : cases) {
        auto record = newStagesRecord();
        record.countRound(c.attempt);
        EXPECT_EQ(record.localRoundsStarted(), c.localStarted) << c.name;
        EXPECT_EQ(record.roundsStarted, c.roundsStarted) << c.name;
        // The local record is created on demand, only when a local round is counted. A GitHub-only
        // attempt must leave it absent, not create one with zero rounds.
        EXPECT_EQ(record.localRounds.has_value(), c.createsRounds) << c.name;
        if (c.createsRounds) {
            // A record created by counting takes the default limit of 1, the same value
            // localRoundLimit reports when no record exists.
            EXPECT_EQ(record.localRounds->limit, 1) << c.name;
        }
    }
}

// Storing and reading keep the number that was set, and clamping happens only when a round is
// about to start. A limit of 5 reads back as 5, yet canStartRound allows a third round at 2
// started and refuses a fourth at 3.
TEST(PullRequestAutomationStages, LocalRoundLimitIsStoredUnclamped) {
    auto record = newStagesRecord();
    EXPECT_EQ(record.localRoundLimit(), 1);
    record.setLocalRoundLimit(5);
    // An ASSERT, not an EXPECT, because the next line dereferences the optional and the test must
    // end here if it is empty.
    ASSERT_TRUE(record.localRounds);
    EXPECT_EQ(*record.localRounds, rounds(5, 0, false));
    EXPECT_EQ(record.localRoundLimit(), 5);
    record.isAutomatic = true;
    record.autofixLocalReviews = true;
    record.localRounds->started = 2;
    EXPECT_TRUE(record.canStartRound());
    record.localRounds->started = 3;
    EXPECT_FALSE(record.canStartRound());
}

// Fills nearly all progress fields with stale values first, so that a field startLoop forgets to
// reset shows up in the comparison. The attempt, the pushed commit, the handled events, the CI
// switch and both limits have to survive.
TEST(PullRequestAutomationStages, StartLoopResetsProgressAndKeepsChoicesAndWork) {
    auto record = newStagesRecord();
    record.localRounds = rounds(3, 2, true);
    record.localRounds->commit = "c";
    record.roundsStarted = 2;
    record.roundLimit = 2;
    record.failedPush = failure(true);
    record.activityLog = std::vector<FeedbackActivity>{FeedbackActivity::made("old")};
    record.collection = LocalFeedbackCollection{};
    record.repeatLocalReview = true;
    record.loopResult = FeedbackLoopResult::failed;
    record.lastResult = "Failed";
    record.attempt = attemptOf({Kind::checks});
    record.pushedCommit = "p";
    record.handledEvents = {"e"};
    record.autofixCI = true;

    // Copies the filled record and edits only what startLoop should change. Comparing whole
    // records then also catches an unintended change to a field not named here; a new field that
    // startLoop resets must be added to this list.
    auto expected = record;
    expected.failedPush.reset();
    // The log becomes an empty list, not an absent one. StopLoop's test relies on this when it
    // appends through the optional right after startLoop.
    expected.activityLog = std::vector<FeedbackActivity>{};
    expected.collection.reset();
    expected.repeatLocalReview = false;
    expected.preparingExistingWork = true;
    // The limit of 3 is kept while the count, the completion mark and the commit "c" are cleared,
    // so the local stage runs again from its first round.
    expected.localRounds = rounds(3, 0, false);
    expected.roundsStarted = 0;
    expected.isAutomatic = true;
    expected.loopResult.reset();
    expected.lastResult = "";
    expected.pending = "Starting feedback loop";

    record.startLoop();
    EXPECT_EQ(record, expected);

    auto fresh = newStagesRecord();
    fresh.startLoop();
    // Starting without a local record creates one with the default limit of 1 and no rounds used.
    EXPECT_EQ(fresh.localRounds, rounds(1, 0, false));
}

// Stopping clears the attempt, the failed push and the pending text, but the push has already
// happened and still needs confirming. With those other fields gone, the pushed commit is what
// keeps needsRefresh true at the end. The round count stays at 1, so the record still shows what
// was done.
TEST(PullRequestAutomationStages, StopLoopEndsTheLoopButKeepsThePushAwaitingConfirmation) {
    auto record = newStagesRecord();
    record.startLoop();
    record.attempt = attemptOf({Kind::checks});
    record.pushedCommit = "p";
    record.failedPush = failure(false);
    record.roundsStarted = 1;
    record.activityLog->push_back(FeedbackActivity::made("line"));

    record.stopLoop();
    EXPECT_EQ(record.preparingExistingWork, std::nullopt);
    EXPECT_EQ(record.failedPush, std::nullopt);
    EXPECT_EQ(record.attempt, std::nullopt);
    EXPECT_EQ(record.activityLog, std::vector<FeedbackActivity>{});
    EXPECT_FALSE(record.isAutomatic);
    EXPECT_EQ(record.pending, "");
    EXPECT_EQ(record.loopResult, FeedbackLoopResult::stopped);
    EXPECT_EQ(record.pushedCommit, "p");
    EXPECT_EQ(record.roundsStarted, 1);
    EXPECT_FALSE(record.isLoopRunning());
    EXPECT_TRUE(record.needsRefresh());
}

// stageSelection returns a changed copy and leaves the record as it was, which is why the same
// record can be asked again after its local rounds complete.
TEST(PullRequestAutomationStages, StageSelectionSwitchesOffTheOtherStage) {
    auto record = newStagesRecord();
    record.autofixLocalReviews = record.autofixCI = record.autofixReviews = true;
    record.codeRabbitEnabled = true;

    auto local = record.stageSelection();
    EXPECT_TRUE(local.autofixLocalReviews);
    EXPECT_FALSE(local.autofixCI || local.autofixReviews || local.autofixBots());
    // The CodeRabbit flag is removed to switch the bots off, so the choice moves to
    // preferredReviewBot. Without that, the copy would report Copilot as its bot.
    EXPECT_EQ(local.preferredReviewBot, ReviewBot::codeRabbit);
    EXPECT_EQ(local.codeRabbitEnabled, std::nullopt);
    EXPECT_EQ(local.selectedSources(), std::set<Kind>{Kind::localReview});

    record.localRounds = rounds(1, 1, true);
    auto github = record.stageSelection();
    EXPECT_FALSE(github.autofixLocalReviews);
    EXPECT_TRUE(github.autofixCI && github.autofixReviews && github.autofixBots());
    EXPECT_EQ(github.codeRabbitEnabled, true);
}

// With no failed push, retryPush must leave the record equal to what it was. With one, it sets the
// request flag and makes a stopped loop run again.
TEST(PullRequestAutomationFailedPush, RetryIsAskedOnce) {
    auto record = newStagesRecord();
    auto unchanged = record;
    record.retryPush();
    EXPECT_EQ(record, unchanged);

    record.loopResult = FeedbackLoopResult::stopped;
    record.failedPush = failure(false);
    EXPECT_FALSE(record.isLoopRunning());
    EXPECT_TRUE(record.needsRefresh());
    record.retryPush();
    EXPECT_TRUE(record.failedPush->retryRequested);
    EXPECT_EQ(record.pending, "Preparing to retry the push through Corvanta");
    EXPECT_TRUE(record.isLoopRunning());

    // Simulates progress made after the retry was accepted. A second request must not put the
    // earlier pending text back over it.
    record.pending = "Pushing the fix";
    record.retryPush();
    EXPECT_EQ(record.pending, "Pushing the fix");
}

// The effective bot comes from the preferred value if present, then from a true CodeRabbit flag,
// and otherwise is Copilot. The switch itself ignores the preference and is on when either flag is
// true.
TEST(PullRequestAutomationBots, BotSwitchAndEffectiveBot) {
    struct Case {
        const char* name;
        bool copilotFlag;
        std::optional<bool> codeRabbitEnabled;
        std::optional<ReviewBot> preferred;
        bool bots;
        ReviewBot bot;
    } cases[] = {
        {"new", false, std::nullopt, std::nullopt, false, ReviewBot::copilot},
        {"historical copilot", true, std::nullopt, std::nullopt, true, ReviewBot::copilot},
        {"historical CodeRabbit", false, true, std::nullopt, true, ReviewBot::codeRabbit},
        {"CodeRabbit flag false", false, false, std::nullopt, false, ReviewBot::copilot},
        {"preferred wins over flag", false, true, ReviewBot::copilot, true, ReviewBot::copilot},
        {"preferred CodeRabbit", true, std::nullopt, ReviewBot::codeRabbit, true, ReviewBot::codeRabbit},
    };
    for (auto& c : cases) {
        auto record = newStagesRecord();
        record.autofixCopilot = c.copilotFlag;
        record.codeRabbitEnabled = c.codeRabbitEnabled;
        record.preferredReviewBot = c.preferred;
        EXPECT_EQ(record.autofixBots(), c.bots) << c.name;
        EXPECT_EQ(record.reviewBot(), c.bot) << c.name;
        EXPECT_EQ(record.autofixCodeRabbit(), c.codeRabbitEnabled.value_or(false)) << c.name;

        // Writing the switch keeps the effective bot and drops the historical flag.
        for (bool value : {true, false}) {
            // Works on a copy so that both values start from the same historical state. The bot
            // has to be resolved before the CodeRabbit flag is cleared: from a record with only
            // that flag, the result must still be CodeRabbit. Afterwards autofixCopilot holds the
            // on or off state for whichever bot is preferred.
            auto written = record;
            written.setAutofixBots(value);
            EXPECT_EQ(written.autofixBots(), value) << c.name;
            EXPECT_EQ(written.autofixCopilot, value) << c.name;
            EXPECT_EQ(written.codeRabbitEnabled, std::nullopt) << c.name;
            EXPECT_EQ(written.preferredReviewBot, c.bot) << c.name;
            EXPECT_EQ(written.reviewBot(), c.bot) << c.name;
        }
    }
}

TEST(PullRequestAutomationBots, TurningBotsOffAndOnKeepsCodeRabbit) {
    auto record = newStagesRecord();
    record.codeRabbitEnabled = true;
    // Switching off must already save CodeRabbit as the preference, because the flag that named it
    // is cleared here and nothing else would bring it back on the next call.
    record.setAutofixBots(false);
    record.setAutofixBots(true);
    EXPECT_EQ(record.reviewBot(), ReviewBot::codeRabbit);
    record.setReviewBot(ReviewBot::copilot);
    EXPECT_EQ(record.preferredReviewBot, ReviewBot::copilot);
    record.setAutofixCodeRabbit(false);
    // An explicit false is stored, which differs from the absent value that setAutofixBots leaves
    // behind.
    EXPECT_EQ(record.codeRabbitEnabled, false);
}

// Without a botRequests entry, the Copilot request is built from copilotHead and
// copilotRequestedAt. Those fields answer for Copilot only, so CodeRabbit has no request.
TEST(PullRequestAutomationBots, RequestsReadTheHistoricalCopilotFields) {
    Date asked = Date::fromUtc(2025, 2, 3, 4, 5, 6);
    auto record = newStagesRecord();
    record.copilotHead = "H";
    record.copilotRequestedAt = asked;
    EXPECT_EQ(record.botRequest(ReviewBot::copilot),
              (BotReviewRequest{.head = "H", .date = asked, .previousCompletion = std::nullopt}));
    EXPECT_EQ(record.botRequest(ReviewBot::codeRabbit), std::nullopt);
    EXPECT_EQ(record.requestedBot("H"), ReviewBot::copilot);
    EXPECT_EQ(record.requestedBot("other"), std::nullopt);

    // A stored entry hides the historical fields, even when they differ.
    record.botRequests = std::map<ReviewBot, BotReviewRequest>{
        {ReviewBot::copilot, {.head = "N", .date = asked, .previousCompletion = std::nullopt}}};
    EXPECT_EQ(record.botRequest(ReviewBot::copilot)->head, "N");
    EXPECT_EQ(record.requestedBot("H"), std::nullopt);
}

// A request counts only if it has a date and its head equals the one asked for. Heads compare as
// optionals: two absent heads match, but an absent head does not match "H" in either direction.
// When both bots qualify, Copilot is returned.
TEST(PullRequestAutomationBots, RequestedBotNeedsADatedRequestForTheSameHead) {
    Date asked = Date::fromUtc(2025, 2, 3);
    struct Case {
        const char* name;
        std::map<ReviewBot, BotReviewRequest> requests;
        std::optional<std::string> head;
        std::optional<ReviewBot> expected;
    } cases[] = {
        {"undated CodeRabbit request",
         {{ReviewBot::codeRabbit, {"H", std::nullopt, std::nullopt}}},
         "H",
         std::nullopt},
        {"dated CodeRabbit request",
         {{ReviewBot::codeRabbit, {"H", asked, std::nullopt}}},
         "H",
         ReviewBot::codeRabbit},
        {"both bots: Copilot first",
         {{ReviewBot::codeRabbit, {"H", asked, std::nullopt}},
          {ReviewBot::copilot, {"H", asked, std::nullopt}}},
         "H",
         ReviewBot::copilot},
        {"absent heads match",
         {{ReviewBot::codeRabbit, {std::nullopt, asked, std::nullopt}}},
         std::nullopt,
         ReviewBot::codeRabbit},
        {"absent request head never matches a head",
         {{ReviewBot::codeRabbit, {std::nullopt, asked, std::nullopt}}},
         "H",
         std::nullopt},
        {"request head never matches an absent head",
         {{ReviewBot::copilot, {"H", asked, std::nullopt}}},
         std::nullopt,
         std::nullopt},
    };
    for (auto& c : cases) {
        auto record = newStagesRecord();
        record.botRequests = c.requests;
        EXPECT_EQ(record.requestedBot(c.head), c.expected) << c.name;
    }
}

} // namespace
