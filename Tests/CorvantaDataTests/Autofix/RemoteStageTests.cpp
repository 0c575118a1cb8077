/*
 * Checks how finishRemoteStage ends the GitHub stage of a pull request: with a finished or failed
 * verdict, with no verdict yet, or with one last prompt asking the agent to commit. A test stores
 * a record, scripts what GitHub and the worktree will answer, makes the call and then reads the
 * record back from the store, because the outcome is written there. The summary and head passed in
 * are the caller's earlier reading; the scripted ones stand for the fresh reads that must confirm
 * it. The calls logged for "deliver" show whether the agent was prompted.
 */
#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+RemoteStage.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using Rig = AutofixStoreRig;

namespace {

const std::string alice = "alice";

// Private reviewers' feedback on GitHub: one open conversation handed over in an earlier round.
std::vector<ReviewThread> openConversation() {
    // The comment id c1 matters most here: it yields the event "comment:c1", which reviewsRecord
    // already lists as handled. If the two ids drifted apart, this conversation would count as new
    // feedback rather than feedback that was already attempted.
    return {ReviewThread::make("T-P1", "src/a.cpp", 12, false,
                               {ReviewThreadComment::make(alice, "Rename this", "c1", "User")}, "P1")};
}

// One of two rounds is used up, so a test reaches the limit by setting roundsStarted to 2 and
// stays below it by leaving the 1.
PullRequestAutomation reviewsRecord() {
    auto record = Rig::record();
    record.autofixReviews = true;
    record.roundLimit = 2;
    record.roundsStarted = 1;
    record.handledEvents = {"comment:c1"};
    return record;
}

// Makes every given result a required check under its own name, at head h1. An empty list
// therefore gives an empty required set, which is how the table expresses "CI selected but no job
// required".
PullRequestSummary withChecks(std::vector<AutofixCheck> results) {
    auto summary = Rig::summary("h1");
    std::set<std::string> required;
    for (const auto& result : results)
        required.insert(result.name);
    summary.autofixChecks = Rig::checks(required, results);
    return summary;
}

} // namespace

// The verdict table, row by row: the record is no longer automatic after any verdict.
TEST(FinishRemoteStage, VerdictTable) {
    // The inputs come first, then the expected verdict and its exact message. The checks are used
    // only when ci is true; otherwise the plain summary stays in place.
    struct Case {
        const char* name;
        bool ci;
        std::int64_t roundsStarted;
        std::vector<ReviewThread> threads;
        std::vector<AutofixCheck> checks;
        bool hasTarget;
        FeedbackLoopResult result;
        std::string message;
    };
    auto passed = [](std::string name, std::string conclusion) {
        return Rig::check(std::move(name), "COMPLETED", std::move(conclusion), "run:" + name);
    };
    // With nothing open, the checks decide: SUCCESS, SKIPPED and NEUTRAL together finish the loop,
    // while one CANCELLED job or one FAILURE without a run id fails it. With feedback open, the
    // round count picks the message: 1 of 2 started gives "already attempted", 2 of 2 gives "round
    // limit was reached". A missing target does not change that last outcome.
    const std::vector<Case> cases = {
        {"nothing open, CI not selected",
         false,
         1,
         {},
         {},
         true,
         FeedbackLoopResult::finished,
         "Success: selected feedback is clear"},
        {"nothing open, CI passed with skipped and neutral jobs",
         true,
         1,
         {},
         {passed("build", "SUCCESS"), passed("lint", "SKIPPED"), passed("docs", "NEUTRAL")},
         true,
         FeedbackLoopResult::finished,
         "Success: selected feedback is clear"},
        {"nothing open, a job cancelled",
         true,
         1,
         {},
         {passed("build", "SUCCESS"), passed("e2e", "CANCELLED")},
         true,
         FeedbackLoopResult::failed,
         "Still failing: required CI did not pass"},
        {"nothing open, a failed job without run id",
         true,
         1,
         {},
         {Rig::check("build", "COMPLETED", "FAILURE", "")},
         true,
         FeedbackLoopResult::failed,
         "Still failing: required CI did not pass"},
        {"nothing open, CI selected but no job required",
         true,
         1,
         {},
         {},
         true,
         FeedbackLoopResult::finished,
         "Success: selected feedback is clear"},
        {"feedback open, a round left",
         false,
         1,
         openConversation(),
         {},
         true,
         FeedbackLoopResult::failed,
         "Still failing: selected feedback was already attempted; inspect the fixes"},
        {"feedback open, round limit reached",
         false,
         2,
         openConversation(),
         {},
         true,
         FeedbackLoopResult::failed,
         "Still failing: the GitHub round limit was reached with unresolved feedback"},
        {"feedback open, called without a target",
         false,
         2,
         openConversation(),
         {},
         false,
         FeedbackLoopResult::failed,
         "Still failing: the GitHub round limit was reached with unresolved feedback"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = reviewsRecord();
        record.autofixCI = row.ci;
        record.roundsStarted = row.roundsStarted;
        // Starts with a non-empty text so that the later check for an empty pending proves the
        // verdict cleared it.
        record.pending = "Waiting for the next feedback refresh";
        rig.put(record);
        auto summary = Rig::summary("h1");
        if (row.ci)
            summary = withChecks(row.checks);
        rig.fake.script.summary.always(summary);
        rig.fake.script.threads.always(row.threads);
        rig.fake.script.writers.always({alice});
        // A clean worktree keeps these rows away from the commit-only prompt, which open feedback
        // with uncommitted changes would lead to while a round is left.
        rig.fake.script.isDirty.always(false);
        std::optional<AutofixDriver::Target> target;
        if (row.hasTarget)
            target = Rig::target();

        finishRemoteStage(record, summary, "h1", target, rig.context());
        auto stored = *rig.stored();
        EXPECT_EQ(stored.loopResult, row.result);
        EXPECT_EQ(stored.lastResult, row.message);
        EXPECT_FALSE(stored.isAutomatic);
        EXPECT_EQ(stored.pending, "");
        EXPECT_FALSE(stored.needsRefresh());
        // A verdict ends the loop without handing anything more to the agent.
        EXPECT_TRUE(rig.fake.calls("deliver").empty());
    }
}

// No verdict while GitHub's picture is not settled or the user changed the record meanwhile.
TEST(FinishRemoteStage, NoVerdictTable) {
    struct Case {
        const char* name;
        std::vector<std::optional<PullRequestSummary>> fresh;  // the fresh reads, in order
        std::function<void(PullRequestAutomation&)> meanwhile; // the stored record changed by the user
    };
    // Builds one fresh reading that differs from the caller's only in head or state. It returns an
    // optional because a row must also be able to script a read that yields no summary.
    auto at = [](std::optional<std::string> head, std::string state = "OPEN") {
        return std::optional(Rig::summary(std::move(head), std::move(state)));
    };
    auto otherBranch = Rig::summary("h1");
    otherBranch.headBranch = "other";
    auto otherPull = Rig::summary("h1");
    otherPull.url = "https://github.com/acme/app/pull/8";
    auto ciRunning = Rig::summary("h1");
    // The required build has no conclusion yet, so it counts neither as passed nor as failed and
    // the verdict has to wait.
    ciRunning.autofixChecks = Rig::checks({"build"}, {Rig::check("build", "IN_PROGRESS", "")});
    // Rows with a single read differ from the caller's reading, or are unsettled, right away. Rows
    // with two reads confirm h1 first: either the second read then brings the change, such as h2,
    // or both agree and the user's action during the thread read is what blocks the verdict.
    const std::vector<Case> cases = {
        {"pull request closed", {at("h1", "CLOSED")}, {}},
        {"pull request merged", {at("h1", "MERGED")}, {}},
        {"no summary", {std::nullopt}, {}},
        {"head moved since the caller's reading", {at("h2")}, {}},
        {"branch switched", {otherBranch}, {}},
        {"the branch belongs to another pull request", {otherPull}, {}},
        {"head moved between the first and the last read", {at("h1"), at("h2")}, {}},
        {"last read without summary", {at("h1"), std::nullopt}, {}},
        {"required CI still running", {ciRunning}, {}},
        {"user stopped the loop", {at("h1"), at("h1")}, [](PullRequestAutomation& r) { r.stopLoop(); }},
        {"user switched private reviewers off",
         {at("h1"), at("h1")},
         [](PullRequestAutomation& r) { r.autofixReviews = false; }},
        {"a round started meanwhile",
         {at("h1"), at("h1")},
         [](PullRequestAutomation& r) {
             // An attempt in the stored record means a round is in flight, so a verdict computed
             // from the earlier record must not be written over it.
             r.attempt.emplace();
             r.attempt->id = "A2";
             r.attempt->worktreePath = Rig::worktreePath;
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = reviewsRecord();
        // Only this row selects CI. In the others the checks must play no part, so that the row's
        // own change is what holds the verdict back.
        record.autofixCI = std::string(row.name) == "required CI still running";
        record.pending = "Waiting for the next feedback refresh";
        rig.put(record);
        for (const auto& read : row.fresh)
            rig.fake.script.summary.then(read);
        rig.fake.script.threads.always({});
        if (row.meanwhile)
            // The user acts while GitHub's threads are being read.
            rig.fake.script.threads.thenAnswer([&] {
                // Changes the stored record but not the caller's copy, so finishRemoteStage can
                // notice it only by looking at the store again before it writes. The rig holds a
                // single record here, hence begin().
                rig.store.updatePersisting([&](AppMetadata& metadata) {
                    row.meanwhile(metadata.pullRequestAutomation.begin()->second);
                });
                // No open threads and no CI selected would otherwise finish the loop with success,
                // as the first row of the verdict table shows. The user's change is thus the one
                // thing standing against a verdict.
                return std::vector<ReviewThread>{};
            });

        finishRemoteStage(record, Rig::summary("h1"), "h1", Rig::target(), rig.context());
        auto stored = *rig.stored();
        EXPECT_EQ(stored.lastResult, "");
        EXPECT_NE(stored.loopResult, FeedbackLoopResult::failed);
        // Rows with a user action are left out because the action itself may switch the automation
        // off.
        if (!row.meanwhile) {
            EXPECT_TRUE(stored.isAutomatic);
        }
        EXPECT_NE(stored.loopResult, FeedbackLoopResult::finished);
    }
}

// Open feedback, a dirty worktree and a round left: the agent is asked once to commit, no verdict.
TEST(FinishRemoteStage, LastChanceToCommitIsOfferedOncePerHead) {
    Rig rig;
    auto record = reviewsRecord();
    rig.put(record);
    rig.fake.script.summary.always(Rig::summary("h1"));
    rig.fake.script.threads.always(openConversation());
    rig.fake.script.writers.always({alice});
    // Uncommitted changes are what separate this case from the verdict table: the fixes may exist
    // already and just need a commit, so failing now would be premature.
    rig.fake.script.isDirty.always(true);
    rig.fake.script.prepare.always("Fix the open conversation");

    finishRemoteStage(record, Rig::summary("h1"), "h1", Rig::target(), rig.context());
    auto stored = *rig.stored();
    ASSERT_TRUE(stored.attempt);
    EXPECT_EQ(stored.attempt->commitRequestedHead, "h1");
    // This marker outlives the attempt and is what limits the request to one per head.
    EXPECT_TRUE(stored.handledEvents.contains("commit:h1"));
    EXPECT_TRUE(stored.isAutomatic);
    EXPECT_EQ(stored.loopResult, std::nullopt);
    EXPECT_EQ(stored.pending, "Commit-only prompt sent; waiting for the agent to commit existing fixes");
    EXPECT_EQ(rig.fake.calls("deliver").size(), 1u);
    // A commit-only request does not count as a round.
    EXPECT_EQ(stored.roundsStarted, 1);

    // The round ends without a commit; at the same head the verdict is taken instead of asking again.
    rig.store.updatePersisting([](AppMetadata& metadata) {
        // Clears just the attempt, as the end of a round would, and leaves "commit:h1" among the
        // handled events.
        auto& current = metadata.pullRequestAutomation.begin()->second;
        current.attempt = std::nullopt;
    });
    // Passes the record as now stored, since the local copy predates the marker. The worktree is
    // still dirty and the head still h1, so the marker alone turns the second call into a verdict.
    finishRemoteStage(*rig.stored(), Rig::summary("h1"), "h1", Rig::target(), rig.context());
    stored = *rig.stored();
    EXPECT_EQ(rig.fake.calls("deliver").size(), 1u);
    EXPECT_FALSE(stored.isAutomatic);
    // One of two rounds was started, so the message speaks of attempted feedback and not of the
    // round limit.
    EXPECT_EQ(stored.lastResult, "Still failing: selected feedback was already attempted; inspect the fixes");
}
