// One refresh pass over a record in each of the situations that end a round or a stage, with a real
// state document and the scripted driver: what the record holds afterwards and what was asked.

#include "AutofixStoreRig.h"
#include "AutofixWorld.h"
#include "CorvantaData/Autofix/AutofixCoordinator.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::AutofixWorld;
using corvanta::testing::ScriptedAutofixDriver;
using Rig = AutofixStoreRig;
using World = AutofixWorld;
using Kind = AutofixAttempt::Kind;

namespace {

// Shared by the stored review, the round's threads and the world's addressed list, so that a
// finding reported as fixed can be matched to the stored one.
const std::string findingID = "F1";
const std::string reviewRun = "RUN-1";

// The worktree's stored local review with one open finding, as the round was given it.
LocalReview openFinding() {
    LocalReview review(AgentKind::claudeCode, "snap", "rev-1",
                       {ReviewThread::make(findingID, "src/a.cpp", 3, false,
                                           {ReviewThreadComment::make("Claude", "Off by one", findingID)})});
    // The same run id goes into the round's pending resolution below, which ties the round to this
    // review run.
    review.runID = reviewRun;
    return review;
}

// A round of the local stage on that finding.
AutofixAttempt localAttempt() {
    auto attempt = Rig::attempt();
    attempt.sources = {Kind::localReview};
    attempt.localThreadIDs = {findingID};
    // The resolution is held back until the round ends. It records head h1, so in the cases below
    // a result at c2 resolves the finding while a result still at h1 leaves it open.
    attempt.threads = {{findingID, PendingThreadResolution{.head = "h1", .commentID = reviewRun}}};
    return attempt;
}

// A pull request's loop in its local stage, one of `limit` local rounds started.
PullRequestAutomation localStage(std::int64_t limit) {
    auto record = Rig::record();
    record.autofixLocalReviews = true;
    record.localRounds = LocalAutofixRounds{};
    record.localRounds->limit = limit;
    // With one round started, a limit of 1 makes this the last local round, while a limit of 2
    // leaves one to go.
    record.localRounds->started = 1;
    // GitHub rounds are counted apart from the local ones in localRounds->started.
    record.roundsStarted = 0;
    record.attempt = localAttempt();
    return record;
}

// A GitHub round on review threads.
PullRequestAutomation reviewRound() {
    auto record = Rig::record();
    record.autofixReviews = true;
    record.roundLimit = 2;
    // One of two GitHub rounds is in use, so the limit is not yet reached.
    record.roundsStarted = 1;
    record.attempt = Rig::attempt();
    return record;
}

// Passing h1 models an agent that finished without a new commit, because h1 is the head the round
// started from.
void agentCommitted(World& world, const std::string& commit) {
    world.activity = AgentActivity::done;
    world.head = commit;
    world.resultCommit = commit;
}

// A finished local review run: with no findings, the local stage has nothing left to do.
LocalFeedbackCollection emptyReviewRun() {
    LocalReview review(AgentKind::claudeCode, "snap", "rev-E", {});
    review.runID = "RUN-E";
    return LocalFeedbackCollection{"E", "rev-E", "claude", false, review, {}};
}

// The record is a copy, but the fake is a reference into the rig of runCase, so an After must not
// outlive that call.
struct After {
    PullRequestAutomation record;
    const ScriptedAutofixDriver& fake;
    // Whether the stored local review's finding is resolved.
    bool findingResolved;
};

// A null world function keeps the default world. The last member has a default, so a case that
// needs no second record can leave it out.
struct Case {
    const char* name;
    PullRequestAutomation start;
    std::function<void(World&)> world;
    std::function<void(const After&)> expect;
    // Another record stored beside the one under test.
    std::optional<PullRequestAutomation> other = std::nullopt;
};

// Runs one case on its own rig and world: the records and the review are stored first, the world
// is adjusted, then a single refresh runs and the stored outcome is handed to the case's checks.
void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.put(c.start);
    if (c.other)
        rig.put(*c.other);
    // Stored for each case, even those without a local stage, because the lookup of the finding at
    // the end uses at() and would throw if the review were absent.
    rig.store.updatePersisting(
        [](AppMetadata& metadata) { metadata.localReviews[Rig::worktreePath] = openFinding(); });
    World world;
    if (c.world)
        c.world(world);
    AutofixCoordinator coordinator;
    coordinator.refresh(rig.store, corvanta::testing::driverFor(rig.fake, world));
    auto record = rig.stored();
    // A failed assertion here returns from runCase alone, so the calling loop still goes on to the
    // next case.
    ASSERT_TRUE(record);
    const auto document = rig.store.loadFromDisk();
    c.expect(After{*record, rig.fake, document.localReviews.at(Rig::worktreePath).threads.at(0).isResolved});
}

} // namespace

TEST(AutofixCoordinatorFinish, RoundsInFlight) {
    // The inner lambda copies the starting record, since the parameter is gone by the time the
    // check runs. It compares the attempt and the last result and requires that no result was read
    // and nothing pushed; the pending text is left unchecked.
    const auto unchanged = [](const PullRequestAutomation& start) {
        return [start](const After& after) {
            EXPECT_EQ(after.record.attempt, start.attempt);
            EXPECT_EQ(after.record.lastResult, start.lastResult);
            EXPECT_TRUE(after.fake.calls("result").empty());
            EXPECT_TRUE(after.fake.calls("push").empty());
        };
    };
    auto existingWork = reviewRound();
    existingWork.pushAutomatically = true;
    existingWork.attempt->sources = {Kind::existingWork};
    existingWork.attempt->head = "c1"; // local commits GitHub does not have yet
    const std::vector<Case> cases = {
        {"another pane under the same session name is not the round's agent", reviewRound(),
         [](World& world) {
             // The agent looks finished with a new commit, so the differing pane is what keeps its
             // result from being taken for this round's.
             world.paneID = "%9";
             agentCommitted(world, "c2");
         },
         unchanged(reviewRound())},
        {"the agent at work: its turn is noted, nothing else", reviewRound(),
         [](World& world) { world.activity = AgentActivity::working; },
         [](const After& after) {
             ASSERT_TRUE(after.record.attempt);
             EXPECT_EQ(after.record.attempt->hasObservedTurn, true);
             EXPECT_TRUE(after.fake.calls("result").empty());
         }},
        {"the agent blocked on a question: nothing is read", reviewRound(),
         [](World& world) { world.activity = AgentActivity::blocked; }, unchanged(reviewRound())},
        {"a GitHub round that committed nothing", reviewRound(),
         [](World& world) { agentCommitted(world, "h1"); },
         [](const After& after) {
             // The result h1 equals the round's starting head, so there is nothing to push and the
             // round closes with a message instead.
             EXPECT_FALSE(after.record.attempt);
             EXPECT_EQ(after.record.lastResult, "Autofix finished without committed fixes");
             EXPECT_FALSE(after.record.pushedCommit);
             EXPECT_TRUE(after.fake.calls("push").empty());
         }},
        {"existing work at its own head goes on to the push", existingWork,
         [](World& world) { agentCommitted(world, "c1"); },
         [](const After& after) {
             // Head and result both equal the round's starting head c1, as in the case before. For
             // existing work that is no empty result, because those commits predate the round and
             // GitHub, still at h1, lacks them.
             EXPECT_FALSE(after.record.attempt);
             EXPECT_EQ(after.fake.calls("push"),
                       (ScriptedAutofixDriver::Calls{{Rig::worktreePath, Rig::url + "@h1", "c1"}}));
             // Both ends of the push are kept: c1 is what was sent, and h1 is the GitHub head it
             // was sent on top of.
             EXPECT_EQ(after.record.pushedCommit, "c1");
             EXPECT_EQ(after.record.pushedFrom, "h1");
         }},
        {"a local round that committed fixes, rounds left: reviewing again", localStage(2),
         [](World& world) {
             agentCommitted(world, "c2");
             world.addressed = {findingID};
         },
         [](const After& after) {
             EXPECT_FALSE(after.record.attempt);
             EXPECT_TRUE(after.record.isAutomatic);
             EXPECT_EQ(after.record.lastResult, "Local fix committed; reviewing again");
             ASSERT_TRUE(after.record.localRounds);
             EXPECT_EQ(after.record.localRounds->commit, "c2");
             // The finished round moves here whole when the record's attempt is cleared.
             EXPECT_EQ(after.record.localRounds->lastAttempt, localAttempt());
             EXPECT_FALSE(after.record.localRounds->isComplete);
             // The finding was reported as addressed and the head moved from h1 to c2, so the
             // stored review is updated in the same pass.
             EXPECT_TRUE(after.findingResolved);
         }},
        {"a local round without a new commit marks nothing and ends the stage", localStage(2),
         [](World& world) {
             agentCommitted(world, "h1");
             // The agent claims the finding here as well, but with the head still at h1 no commit
             // backs the claim.
             world.addressed = {findingID};
         },
         [](const After& after) {
             EXPECT_FALSE(after.record.attempt);
             EXPECT_EQ(after.record.lastResult, "Local stage complete");
             ASSERT_TRUE(after.record.localRounds);
             EXPECT_TRUE(after.record.localRounds->isComplete);
             // One of two rounds was still free. A round without a commit ends the stage early and
             // leaves the count as it was.
             EXPECT_EQ(after.record.localRounds->started, 1);
             EXPECT_FALSE(after.record.localRounds->lastAttempt);
             EXPECT_FALSE(after.record.localRounds->commit);
             EXPECT_FALSE(after.findingResolved);
             EXPECT_TRUE(after.fake.calls("push").empty());
         }},
    };
    for (const auto& c : cases)
        runCase(c);
}

TEST(AutofixCoordinatorFinish, EndOfTheLocalStage) {
    auto lastLocalRound = localStage(1);
    // With a GitHub source also selected, the end of the local stage leads on to the GitHub stage,
    // where the commit can be pushed.
    lastLocalRound.autofixReviews = true;
    lastLocalRound.pushAutomatically = true;
    auto noRounds = Rig::record();
    noRounds.autofixLocalReviews = true;
    // The record already holds a finished review run without findings, and withEmptyReview makes
    // the world report the same one. No localRounds value is set, so the stage has no count yet.
    noRounds.collection = emptyReviewRun();
    auto otherRound = noRounds;
    // A different url keeps this a separate record in the document. Its loop is off, yet its
    // attempt still occupies the shared worktree.
    otherRound.url = "https://github.com/acme/app/pull/9";
    otherRound.number = 9;
    otherRound.isAutomatic = false;
    otherRound.attempt = Rig::attempt(); // its round runs in the same worktree
    const auto withEmptyReview = [](World& world) { world.collection = emptyReviewRun(); };

    const std::vector<Case> cases = {
        {"the last local round's commit is pushed once the agent is ready at it", lastLocalRound,
         [](World& world) { agentCommitted(world, "c2"); },
         [](const After& after) {
             // One pass does it all: the round ends, the local stage is marked complete and c2 is
             // pushed on top of h1.
             EXPECT_FALSE(after.record.attempt);
             EXPECT_EQ(after.fake.calls("push"),
                       (ScriptedAutofixDriver::Calls{{Rig::worktreePath, Rig::url + "@h1", "c2"}}));
             EXPECT_EQ(after.record.pushedCommit, "c2");
             EXPECT_EQ(after.record.lastResult, "Autofix pushed; waiting for GitHub confirmation");
             ASSERT_TRUE(after.record.localRounds);
             EXPECT_TRUE(after.record.localRounds->isComplete);
         }},
        {"the last local round's commit waits while the agent cannot take it", lastLocalRound,
         [](World& world) {
             agentCommitted(world, "c2");
             // Ready for the round's result, then asked something before the push.
             world.nextWaitReasons = {std::nullopt, "Waiting for you to answer the agent"};
         },
         [&](const After& after) {
             EXPECT_TRUE(after.fake.calls("push").empty());
             EXPECT_EQ(after.record.pending, "Waiting for you to answer the agent");
             ASSERT_TRUE(after.record.localRounds);
             // The stage is closed although the push is held up, so a later pass has the push left
             // to do and not another local round.
             EXPECT_TRUE(after.record.localRounds->isComplete);
             EXPECT_EQ(after.record.localRounds->commit, "c2");
             // The last local round is carried into the GitHub stage to push its commit later.
             ASSERT_TRUE(after.record.attempt);
             EXPECT_EQ(after.record.attempt->id, lastLocalRound.attempt->id);
         }},
        {"a local stage that never ran a round closes as one round of none started", noRounds,
         withEmptyReview,
         [](const After& after) {
             // Closing the stage has to create the missing value: a limit of 1 with 0 started,
             // marked complete.
             ASSERT_TRUE(after.record.localRounds);
             EXPECT_EQ(after.record.localRounds->limit, 1);
             EXPECT_EQ(after.record.localRounds->started, 0);
             EXPECT_TRUE(after.record.localRounds->isComplete);
             EXPECT_FALSE(after.record.attempt);
             EXPECT_EQ(after.record.lastResult, "Local stage complete");
         }},
        {"another record's round in the same worktree keeps the stage open", noRounds, withEmptyReview,
         [](const After& after) {
             // The review is just as empty as in the case before, but here the stage is not
             // closed: no localRounds value is created and the loop stays on.
             EXPECT_FALSE(after.record.localRounds);
             EXPECT_TRUE(after.record.isAutomatic);
             EXPECT_EQ(after.record.lastResult, "");
         },
         otherRound},
    };
    for (const auto& c : cases)
        runCase(c);
}

TEST(AutofixCoordinatorFinish, StageDispatch) {
    using corvanta::testing::ciRecord;
    using corvanta::testing::withBuild;
    auto roundsUsedUp = ciRecord();
    roundsUsedUp.roundsStarted = 1;
    auto preparing = ciRecord();
    preparing.preparingExistingWork = true;
    auto failedPush = Rig::record();
    // The loop is off, yet the summary call expected below shows that a record with a failed push
    // is still visited by refresh.
    failedPush.isAutomatic = false;
    failedPush.autofixCI = true;
    failedPush.pushAutomatically = true;
    // Keeps the error text, the round and the commit c2 together.
    failedPush.failedPush = FailedAutofixPush::made("remote rejected", Rig::attempt(), "c2");
    failedPush.pending = "Push failed";

    const std::vector<Case> cases = {
        {"GitHub rounds used up, no agent on the branch: the verdict all the same", roundsUsedUp,
         [](World& world) {
             world.summary = withBuild("h1", "SUCCESS");
             world.hasTarget = false;
         },
         [](const After& after) {
             // The verdict follows from the summary alone, so a missing agent must not hold it up
             // once no further round can start.
             EXPECT_FALSE(after.record.isAutomatic);
             EXPECT_EQ(after.record.loopResult, FeedbackLoopResult::finished);
             EXPECT_EQ(after.record.lastResult, "Success: selected feedback is clear");
             EXPECT_EQ(after.record.pending, "");
         }},
        {"rounds left but no agent on the branch: waits and changes nothing else", ciRecord(),
         [](World& world) {
             world.summary = withBuild("h1", "FAILURE");
             world.hasTarget = false;
         },
         [](const After& after) {
             auto expected = ciRecord();
             expected.pending = "Waiting for an agent session on this branch to apply fixes";
             // The log is copied from the actual record to take it out of the comparison; the
             // other fields must equal a fresh record with the new pending text.
             expected.activityLog = after.record.activityLog;
             EXPECT_EQ(after.record, expected);
             EXPECT_TRUE(after.fake.calls("deliver").empty());
         }},
        {"local head unreadable: the round starts at GitHub's head", ciRecord(),
         [](World& world) {
             world.summary = withBuild("h1", "FAILURE");
             world.head = std::nullopt;
         },
         [](const After& after) {
             ASSERT_TRUE(after.record.attempt);
             // Without a local head the round falls back to h1 from the summary, and the prompt is
             // still delivered.
             EXPECT_EQ(after.record.attempt->head, "h1");
             EXPECT_EQ(after.record.pending, "Fix-and-commit prompt sent; follow progress in the agent pane");
             EXPECT_EQ(after.fake.calls("deliver").size(), 1u);
         }},
        {"no existing work at GitHub's head: the GitHub stage runs in the same pass", preparing,
         [](World& world) { world.summary = withBuild("h1", "SUCCESS"); },
         [](const After& after) {
             // With nothing to send, preparation ends and the same refresh goes on to judge the
             // passing build.
             EXPECT_FALSE(after.record.isPreparingExistingWork());
             EXPECT_EQ(after.record.loopResult, FeedbackLoopResult::finished);
             EXPECT_EQ(after.record.lastResult, "Success: selected feedback is clear");
         }},
        {"a failed push is watched by the retry step, never reconciled", failedPush, nullptr,
         [](const After& after) {
             EXPECT_EQ(after.record.pending, "Push failed");
             EXPECT_TRUE(after.record.failedPush);
             // A single summary call is the whole exchange: the agent's readiness is not asked and
             // nothing is pushed, which also leaves the pending text as it was.
             EXPECT_EQ(after.fake.operations(), std::vector<std::string>{"summary"});
         }},
    };
    for (const auto& c : cases)
        runCase(c);
}
