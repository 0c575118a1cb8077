/*
 * Pins the texts PullRequestAutomation shows for its state: loop status, current activity, their
 * combined summary, the stage with its round number, and what will trigger the next step. Each
 * table row applies one change to a fresh record and compares the complete string, so wording and
 * punctuation are part of the contract. Many rows set several fields that compete, which fixes the
 * order in which the record considers them.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Kind = AutofixAttempt::Kind;
using Change = std::function<void(PullRequestAutomation&)>;

// Applies the change to a new record and returns it, so a row may call transitions such as
// startLoop or stopLoop as well as set fields.
PullRequestAutomation make(const Change& change) {
    PullRequestAutomation record("/repos/app", 7, "https://github.com/o/app/pull/7");
    change(record);
    return record;
}

// The sources are what matters here, since they decide whether a round is reported as local,
// GitHub or existing work. The remaining fields are fillers.
AutofixAttempt statusAttemptOf(std::set<Kind> sources) {
    AutofixAttempt attempt;
    attempt.id = "A";
    attempt.sources = std::move(sources);
    attempt.head = attempt.remoteHead = "h";
    attempt.branch = "b";
    attempt.worktreePath = "/w";
    attempt.sessionName = "s";
    attempt.paneID = "%1";
    return attempt;
}

LocalAutofixRounds statusRounds(std::int64_t limit, std::int64_t started, bool isComplete) {
    LocalAutofixRounds r;
    r.limit = limit;
    r.started = started;
    r.isComplete = isComplete;
    return r;
}

// A collection still in progress. One row clears isPending again to show that a finished
// collection is not reported as activity.
LocalFeedbackCollection pendingCollection() {
    LocalFeedbackCollection collection;
    collection.id = "C";
    collection.isPending = true;
    return collection;
}

// Activity prefers the pending text, even when the loop is stopped. Without it, a running loop
// reports gathering or waiting, and an idle one repeats its loop status. The summary joins the two
// with a dot only when they differ, so a pending text of "Running" gives "Running" and not
// "Running · Running". With no result stored, any started round, local or GitHub, reads as
// "Finished".
TEST(PullRequestAutomationStatus, LoopActivityAndSummary) {
    struct Case {
        const char* name;
        Change change;
        const char* loop;
        const char* activity;
        const char* summary;
    } cases[] = {
        {"new record", [](auto&) {}, "Not started", "Not started", "Not started"},
        {"starting", [](auto& r) { r.startLoop(); }, "Running", "Starting feedback loop",
         "Running · Starting feedback loop"},
        {"running, nothing pending", [](auto& r) { r.isAutomatic = true; }, "Running",
         "Waiting for the next feedback refresh", "Running · Waiting for the next feedback refresh"},
        {"running, collecting",
         [](auto& r) {
             r.isAutomatic = true;
             r.collection = pendingCollection();
         },
         "Running", "Gathering local feedback", "Running · Gathering local feedback"},
        {"finished collection is not activity",
         [](auto& r) {
             r.collection = pendingCollection();
             r.collection->isPending = false;
         },
         "Not started", "Not started", "Not started"},
        {"stopped with a push to confirm",
         [](auto& r) {
             r.isAutomatic = true;
             r.pushedCommit = "p";
             // Called last because the row needs a running loop with a push to stop. stopLoop
             // keeps the pushed commit, yet the text must say "Stopped" and not "Running".
             r.stopLoop();
         },
         "Stopped", "Stopped", "Stopped"},
        {"failed", [](auto& r) { r.loopResult = FeedbackLoopResult::failed; }, "Failed", "Failed", "Failed"},
        {"finished with a last result",
         [](auto& r) {
             r.loopResult = FeedbackLoopResult::finished;
             // The last result must not appear in any of the three texts; they show the loop
             // result alone.
             r.lastResult = "All clear";
         },
         "Finished", "Finished", "Finished"},
        {"GitHub rounds without result", [](auto& r) { r.roundsStarted = 1; }, "Finished", "Finished",
         "Finished"},
        {"local rounds without result", [](auto& r) { r.localRounds = statusRounds(1, 1, false); },
         "Finished", "Finished", "Finished"},
        {"local record with zero rounds", [](auto& r) { r.localRounds = statusRounds(2, 0, false); },
         "Not started", "Not started", "Not started"},
        {"pending while stopped",
         [](auto& r) {
             r.loopResult = FeedbackLoopResult::stopped;
             r.pending = "Resolving 2 conversations";
         },
         "Stopped", "Resolving 2 conversations", "Stopped · Resolving 2 conversations"},
        {"pending equal to the loop status",
         [](auto& r) {
             r.isAutomatic = true;
             r.pending = "Running";
         },
         "Running", "Running", "Running"},
    };
    for (auto& c : cases) {
        auto record = make(c.change);
        EXPECT_EQ(record.loopStatus(), c.loop) << c.name;
        EXPECT_EQ(record.activityStatus(), c.activity) << c.name;
        EXPECT_EQ(record.statusSummary(), c.summary) << c.name;
    }
}

// Between rounds the number shown is the next round, capped at the limit: 2 started of 7 gives
// 3/7, and 3 of 3 stays 3/3. With an attempt or a push outstanding it is the current round, at
// least 1: 2 started of 3 gives 2/3, and 0 of 1 gives 1/1. The limit is printed as stored,
// although no more than 3 rounds can start.
TEST(PullRequestAutomationStatus, StageSummary) {
    struct Case {
        const char* name;
        Change change;
        const char* expected;
    } cases[] = {
        {"new record", [](auto&) {}, "GitHub round 1/1"},
        {"between rounds at the limit",
         [](auto& r) {
             r.roundsStarted = 3;
             r.roundLimit = 3;
         },
         "GitHub round 3/3"},
        {"round in flight before counting", [](auto& r) { r.attempt = statusAttemptOf({Kind::checks}); },
         "GitHub round 1/1"},
        {"round in flight after counting",
         [](auto& r) {
             r.roundLimit = 3;
             r.roundsStarted = 2;
             r.attempt = statusAttemptOf({Kind::checks});
         },
         "GitHub round 2/3"},
        {"limit shown unclamped",
         [](auto& r) {
             r.roundLimit = 7;
             r.roundsStarted = 2;
         },
         "GitHub round 3/7"},
        {"push awaiting confirmation",
         [](auto& r) {
             r.roundsStarted = 1;
             r.roundLimit = 2;
             r.pushedCommit = "p";
         },
         "GitHub round 1/2"},
        {"preparing, nothing in flight", [](auto& r) { r.preparingExistingWork = true; }, "Existing work"},
        {"preparing, existing work in flight",
         [](auto& r) {
             r.preparingExistingWork = true;
             r.attempt = statusAttemptOf({Kind::existingWork});
         },
         "Existing work"},
        {"preparing, local round in flight",
         [](auto& r) {
             // The attempt carries both existing work and a local review. The round wins over the
             // "Existing work" label, which is used only when no round source is in flight.
             r.preparingExistingWork = true;
             r.localRounds = statusRounds(2, 1, false);
             r.attempt = statusAttemptOf({Kind::existingWork, Kind::localReview});
         },
         "Local round 1/2"},
        {"preparing in the local stage, GitHub round in flight",
         [](auto& r) {
             r.preparingExistingWork = true;
             // The local switch is on, but the attempt in flight fixes checks. What is running
             // decides the stage, not the selection, so this reads as a GitHub round.
             r.autofixLocalReviews = true;
             r.attempt = statusAttemptOf({Kind::existingWork, Kind::checks});
         },
         "GitHub round 1/1"},
        {"local stage without rounds record", [](auto& r) { r.autofixLocalReviews = true; },
         "Local round 1/1"},
        {"first of two local rounds",
         [](auto& r) {
             r.autofixLocalReviews = true;
             r.localRounds = statusRounds(2, 0, false);
         },
         "Local round 1/2"},
        {"local stage at its limit",
         [](auto& r) {
             r.autofixLocalReviews = true;
             r.localRounds = statusRounds(2, 2, false);
         },
         "Local round 2/2"},
        {"failed local push after the stage",
         [](auto& r) {
             r.localRounds = statusRounds(3, 2, true);
             // The attempt kept inside the failed push names its stage. The local stage is already
             // complete, so without it the text would move on to GitHub instead of 2/3 local.
             r.failedPush = FailedAutofixPush::made("m", statusAttemptOf({Kind::localReview}), "c");
         },
         "Local round 2/3"},
        {"local fixes pushed before any GitHub round",
         [](auto& r) {
             // With no GitHub round started, an outstanding push can only hold local fixes. The
             // later row that also sets roundsStarted to 1 reads as GitHub instead.
             r.localRounds = statusRounds(1, 1, true);
             r.pushedCommit = "p";
         },
         "Local round 1/1"},
        {"pushed after a GitHub round",
         [](auto& r) {
             r.localRounds = statusRounds(1, 1, true);
             r.roundsStarted = 1;
             r.pushedCommit = "p";
         },
         "GitHub round 1/1"},
    };
    for (auto& c : cases)
        EXPECT_EQ(make(c.change).stageSummary(), c.expected) << c.name;
}

// Blocking conditions come before the ordinary stage text: a failed push, for instance, is
// reported even though the loop is automatic. Setting localWorktreePath removes the parts about
// GitHub, such as "or push" and "GitHub work waits."
TEST(PullRequestAutomationStatus, NextTrigger) {
    // Shared opening of the GitHub stage texts. Conditions follow it depending on the switches:
    // reviews alone add only the idle agent, while CI and bots add their own clauses, joined by
    // commas. It is a std::string so that the rows can append literals with +. The apostrophe is
    // the typographic one, and a plain ' would not match.
    const std::string github =
        "This branch’s existing agent applies fixes, even with Local AI off, once the pushed "
        "head matches";
    struct Case {
        const char* name;
        Change change;
        std::string expected;
    } cases[] = {
        {"failed push",
         [](auto& r) {
             // Automatic is set so that the row proves the failed push takes precedence over the
             // running loop's own text.
             r.isAutomatic = true;
             r.failedPush = FailedAutofixPush::made("m", statusAttemptOf({Kind::checks}), "c");
         },
         "Choose Push to retry signing and pushing the committed fixes through Corvanta."},
        {"review collected, loop off", [](auto& r) { r.collection = pendingCollection(); },
         "Inspect the review, then Copy all or Start loop."},
        {"stopped with a push to confirm",
         [](auto& r) {
             r.pushedCommit = "p";
             // After the stop, the retained commit selects the confirmation text instead of the
             // introduction a new record shows.
             r.stopLoop();
         },
         "GitHub must confirm the pushed commit before gathering more feedback."},
        {"new record", [](auto&) {},
         "Review gathers local findings. Copy all copies ready feedback. Start loop begins automatic fixes."},
        {"round in flight on a pull request",
         [](auto& r) {
             r.isAutomatic = true;
             r.attempt = statusAttemptOf({Kind::checks});
         },
         "The agent must finish with a matching committed result before another round or push."},
        {"round in flight on a local worktree",
         [](auto& r) {
             r.isAutomatic = true;
             r.localWorktreePath = "/w";
             r.attempt = statusAttemptOf({Kind::localReview});
         },
         "The agent must finish with a matching committed result before another round."},
        {"preparing existing work", [](auto& r) { r.startLoop(); },
         "Address existing feedback and finish local changes before requesting fresh reviews."},
        {"GitHub stage, reviews only",
         [](auto& r) {
             r.isAutomatic = true;
             r.autofixReviews = true;
         },
         github + " and the agent is idle."},
        {"GitHub stage, CI and bots",
         [](auto& r) {
             r.isAutomatic = true;
             r.autofixCI = true;
             // Adds the reviewer clause through the older flag, with no preferred bot set, so the
             // text has to follow the bot switch and not one particular field.
             r.codeRabbitEnabled = true;
         },
         github + ", all required CI jobs finish, the requested reviewer finishes and the agent is idle."},
        {"local stage on a pull request",
         [](auto& r) {
             r.isAutomatic = true;
             r.autofixLocalReviews = true;
         },
         "Current local findings trigger a fix once this branch’s fixing agent is idle. GitHub work waits."},
        {"local stage on a local worktree",
         [](auto& r) {
             r.isAutomatic = true;
             r.autofixLocalReviews = true;
             r.localWorktreePath = "/w";
         },
         "Current local findings trigger a fix once this branch’s fixing agent is idle."},
    };
    for (auto& c : cases)
        EXPECT_EQ(make(c.change).nextTrigger(), c.expected) << c.name;
}

} // namespace
