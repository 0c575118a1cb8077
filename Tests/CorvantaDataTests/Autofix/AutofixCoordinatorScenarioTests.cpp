/*
 * Takes one stored record through a series of refresh passes, so that each pass starts from what
 * the one before it left in the state document. A pass may first change the fake world or the
 * record, then the coordinator refreshes, then the stored record and the logged driver calls are
 * checked. Store, coordinator and fake live for the whole series, so call counts are running
 * totals and the order of passes matters. The scenarios cover a GitHub round up to its verdict, a
 * failed push and its retry, uncommitted work sent once, and a local loop that reaches its limit.
 */
#include "AutofixStoreRig.h"
#include "AutofixWorld.h"
#include "CorvantaData/Autofix/AutofixCoordinator.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::AutofixWorld;
using corvanta::testing::ciRecord;
using corvanta::testing::editRecord;
using corvanta::testing::ScriptedAutofixDriver;
using corvanta::testing::withBuild;
using Rig = AutofixStoreRig;
using World = AutofixWorld;

namespace {

// One refresh pass: what changes before it, then what the stored record shows after it.
struct ScenarioPass {
    const char* name;
    // Null when the pass changes nothing, as when GitHub simply has not caught up yet.
    std::function<void(World&, const MetadataStore&)> before;
    std::function<void(const PullRequestAutomation&, const ScriptedAutofixDriver&)> expect;
};

// The world is taken by value, so a scenario's own copy stays as it was while the passes alter
// this one.
void run(const PullRequestAutomation& start, World world, const std::vector<ScenarioPass>& passes) {
    Rig rig;
    rig.put(start);
    // Built once, before the passes. Changes that a pass makes to the world afterwards still reach
    // the driver, so the world must stay alive as long as the driver is used.
    auto driver = corvanta::testing::driverFor(rig.fake, world);
    AutofixCoordinator coordinator;
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.name);
        if (pass.before)
            pass.before(world, rig.store);
        coordinator.refresh(rig.store, driver);
        auto record = rig.stored();
        // A missing record ends the whole series. An ASSERT inside a pass's own check leaves just
        // that lambda, and the later passes still run.
        ASSERT_TRUE(record);
        pass.expect(*record, rig.fake);
    }
}

const std::string alreadySent =
    "Existing work was already sent to the agent; inspect its result before starting fresh reviews";

// The passes of a GitHub round up to the agent's committed result.
std::vector<ScenarioPass> roundUntilResult() {
    // Expects a world with a failing build at h1 and a record that selects CI feedback. Both
    // GitHub scenarios start with these two passes and add their own ending.
    return {
        {"failing check: prompt delivered", nullptr,
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
             ASSERT_TRUE(record.attempt);
             EXPECT_EQ(record.attempt->head, "h1");
             // The round is counted in the same pass that delivers its prompt.
             EXPECT_EQ(record.roundsStarted, 1);
             EXPECT_EQ(fake.calls("deliver").size(), 1u);
         }},
        {"agent at work: its turn is noted once",
         [](World& world, const MetadataStore&) { world.activity = AgentActivity::working; },
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
             ASSERT_TRUE(record.attempt);
             EXPECT_EQ(record.attempt->hasObservedTurn, true);
             EXPECT_TRUE(fake.calls("push").empty());
         }},
    };
}

void agentCommitsTheResult(World& world, const MetadataStore&) {
    // The summary is left alone on purpose: the commit exists locally, while GitHub goes on
    // showing h1 until a later pass changes it.
    world.activity = AgentActivity::done;
    world.head = "c2";
    world.resultCommit = "c2";
}

} // namespace

TEST(AutofixCoordinatorScenario, GitHubRoundFromFailingCheckToVerdict) {
    World world;
    world.summary = withBuild("h1", "FAILURE");
    auto passes = roundUntilResult();
    passes.push_back({"result committed: pushed once", agentCommitsTheResult,
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          // Reading the result, pushing it and closing the round all happen in
                          // this one pass.
                          EXPECT_FALSE(record.attempt);
                          EXPECT_EQ(record.pushedCommit, "c2");
                          EXPECT_EQ(record.pushedFrom, "h1");
                          EXPECT_EQ(fake.calls("push").size(), 1u);
                      }});
    passes.push_back({"GitHub still shows the old head", nullptr,
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          // The summary still shows h1, the head the push started from. The stored
                          // c2 keeps the loop waiting, and the push count stays at 1.
                          EXPECT_EQ(record.pending, "Waiting for GitHub to confirm the push");
                          EXPECT_EQ(record.pushedCommit, "c2");
                          EXPECT_EQ(fake.calls("push").size(), 1u);
                      }});
    passes.push_back({"push confirmed, checks pass: verdict",
                      [](World& world, const MetadataStore&) { world.summary = withBuild("c2", "SUCCESS"); },
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          // The summary's head now equals the pushed commit c2, which confirms the
                          // push and clears it. The passing build then gives the verdict in the
                          // same pass.
                          EXPECT_FALSE(record.pushedCommit);
                          EXPECT_FALSE(record.isAutomatic);
                          EXPECT_EQ(record.loopResult, FeedbackLoopResult::finished);
                          EXPECT_EQ(record.lastResult, "Success: selected feedback is clear");
                          // Still the first prompt: neither the wait nor the confirmation started
                          // another round.
                          EXPECT_EQ(fake.calls("deliver").size(), 1u);
                      }});
    passes.push_back({"loop off: nothing more is asked", nullptr,
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          EXPECT_FALSE(record.needsRefresh());
                          EXPECT_EQ(fake.calls("push").size(), 1u);
                      }});
    run(ciRecord(), world, passes);
}

TEST(AutofixCoordinatorScenario, FailedPushIsRetriedOnlyOnTheRoundsOwnIdleSession) {
    World world;
    world.summary = withBuild("h1", "FAILURE");
    // Makes pushes fail with this text until a later pass resets it.
    world.pushFailure = "remote rejected";
    auto passes = roundUntilResult();
    passes.push_back({"push fails: stored for a retry", agentCommitsTheResult,
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          ASSERT_TRUE(record.failedPush);
                          // The round is closed and the loop turned off, so the failed push stored
                          // in the record is what a retry has to work from.
                          EXPECT_FALSE(record.attempt);
                          EXPECT_FALSE(record.isAutomatic);
                          EXPECT_EQ(record.lastResult,
                                    "Automatic push failed. Choose Push to retry. remote rejected");
                          EXPECT_EQ(fake.calls("push").size(), 1u);
                      }});
    passes.push_back({"no retry asked: not pushed again",
                      [](World& world, const MetadataStore&) { world.pushFailure.reset(); },
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          // A push would succeed now, so the missing request is the one thing
                          // holding it back.
                          EXPECT_TRUE(record.failedPush);
                          EXPECT_EQ(fake.calls("push").size(), 1u);
                      }});
    passes.push_back({"retry asked, another pane on the branch",
                      [](World& world, const MetadataStore& store) {
                          world.paneID = "%9";
                          // Edits the stored record between passes, the way a user's choice to
                          // push again would arrive.
                          editRecord(store, [](PullRequestAutomation& record) { record.retryPush(); });
                      },
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          EXPECT_TRUE(record.failedPush);
                          // The request is kept rather than dropped. Pane %9 is not the round's
                          // pane %3, so the commit is not pushed through it.
                          EXPECT_EQ(record.pending, "Waiting for the original agent session");
                          EXPECT_EQ(fake.calls("push").size(), 1u);
                      }});
    passes.push_back({"own session busy",
                      [](World& world, const MetadataStore&) {
                          // The right pane is back but its agent is working. The retry asked for
                          // in the pass before still stands and is not asked for again.
                          world.paneID = "%3";
                          world.activity = AgentActivity::working;
                      },
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          EXPECT_TRUE(record.failedPush);
                          EXPECT_EQ(fake.calls("push").size(), 1u);
                      }});
    passes.push_back({"own session idle: pushed again",
                      [](World& world, const MetadataStore&) { world.activity = AgentActivity::idle; },
                      [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
                          EXPECT_FALSE(record.failedPush);
                          EXPECT_EQ(record.pushedCommit, "c2");
                          // Two calls in total: the one that failed and this retry.
                          EXPECT_EQ(fake.calls("push").size(), 2u);
                      }});
    run(ciRecord(), world, passes);
}

// Uncommitted work found when the loop starts is sent once; after a restart the same work is not
// sent again and the loop stops for the user to look.
TEST(AutofixCoordinatorScenario, DirtyWorktreeIsSentOnceThenTheLoopStops) {
    auto record = Rig::record();
    record.autofixReviews = true;
    record.roundLimit = 2;
    // Puts the loop in its preparing step, where work already in the worktree is dealt with before
    // feedback is.
    record.preparingExistingWork = true;
    World world;
    world.dirty = true;
    std::vector<ScenarioPass> passes = {
        {"dirty worktree: existing-work prompt", nullptr,
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
             ASSERT_TRUE(record.attempt);
             EXPECT_EQ(record.attempt->sources, std::set{AutofixAttempt::Kind::existingWork});
             // The event name contains the revision of the uncommitted work, r1 here, so the same
             // work can be recognised later.
             EXPECT_TRUE(record.handledEvents.contains("existing-work:r1"));
             EXPECT_EQ(fake.calls("deliver").size(), 1u);
         }},
        {"restart and the loop started again on the same work",
         [](World&, const MetadataStore& store) {
             // The reset plays the part of a restart, and startLoop() then turns the loop on
             // again. The handled event has to survive both, or the same work would be sent twice.
             store.resetFeedbackLoops();
             editRecord(store, [](PullRequestAutomation& record) { record.startLoop(); });
         },
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
             EXPECT_FALSE(record.isAutomatic);
             EXPECT_FALSE(record.attempt);
             // The worktree is still dirty at revision r1, which was already handled, so the loop
             // stops as failed instead of delivering a second prompt.
             EXPECT_EQ(record.loopResult, FeedbackLoopResult::failed);
             EXPECT_EQ(record.lastResult, alreadySent);
             EXPECT_EQ(fake.calls("deliver").size(), 1u);
         }},
        {"new uncommitted work is still not sent by a stopped loop",
         [](World& world, const MetadataStore&) { world.revision = "r2"; },
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
             // Revision r2 has no handled event, so it would count as new work. The loop being off
             // is what keeps it from being sent.
             EXPECT_FALSE(record.isAutomatic);
             EXPECT_EQ(fake.calls("deliver").size(), 1u);
         }},
    };
    run(record, world, passes);
}

namespace {

// A finished local review run with one open finding.
LocalFeedbackCollection reviewCollection(std::string id, std::string runID) {
    // The id also goes into the revision and the finding's id: C2 gives rev-C2 and F-C2. Findings
    // of different runs therefore never share an id.
    LocalReview review(AgentKind::claudeCode, "snap", "rev-" + id,
                       {ReviewThread::make("F-" + id, "src/a.cpp", 3, false,
                                           {ReviewThreadComment::make("Claude", "Off by one", "F-" + id)})});
    review.runID = std::move(runID);
    return LocalFeedbackCollection{id, "rev-" + id, "claude", false, review, {}};
}

// The agent committed `commit` and a new review run of it has finished.
std::function<void(World&, const MetadataStore&)> reviewedAgain(std::string commit, std::string run) {
    // Commit and run are captured by value, because the returned function is called long after
    // this one has returned.
    return [commit, run](World& world, const MetadataStore& store) {
        world.activity = AgentActivity::idle;
        world.head = commit;
        world.summary = Rig::summary(commit);
        // Clears the last round's result, so that it cannot be read as the answer to the round
        // about to start.
        world.resultCommit.reset();
        world.collection = reviewCollection(run, "RUN-" + run);
        // The record gets the same collection as the world, so the refresh finds a finished review
        // of the new commit.
        editRecord(store, [&](PullRequestAutomation& record) { record.collection = world.collection; });
    };
}

void committedAs(World& world, std::string commit) {
    world.activity = AgentActivity::done;
    world.head = commit;
    // The summary moves along with the local head, as if GitHub had the commit already; no push is
    // involved in this scenario.
    world.summary = Rig::summary(commit);
    // Moved from last, since the head and the summary above still need the string.
    world.resultCommit = std::move(commit);
}

} // namespace

// A local-only loop: review, fix, review the fix again, until the local round limit ends the loop.
TEST(AutofixCoordinatorScenario, LocalRoundsUntilTheirLimit) {
    auto record = Rig::record();
    record.localWorktreePath = Rig::worktreePath;
    record.autofixLocalReviews = true;
    record.localRounds = LocalAutofixRounds{};
    // Two local rounds are allowed and no GitHub source is switched on here, so there is no later
    // stage to go on to.
    record.localRounds->limit = 2;
    World world;
    world.collection = reviewCollection("C1", "RUN-C1");
    record.collection = world.collection;
    std::vector<ScenarioPass> passes = {
        {"finished review: first local round", nullptr,
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
             ASSERT_TRUE(record.attempt);
             EXPECT_EQ(record.attempt->sources, std::set{AutofixAttempt::Kind::localReview});
             EXPECT_EQ(record.localRoundsStarted(), 1);
             EXPECT_EQ(fake.calls("deliver").size(), 1u);
         }},
        {"fix committed: reviewing again",
         [](World& world, const MetadataStore&) { committedAs(world, "c2"); },
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver&) {
             EXPECT_FALSE(record.attempt);
             // One of two rounds is used, so the loop stays on and waits for a review of c2.
             EXPECT_TRUE(record.isAutomatic);
             EXPECT_EQ(record.lastResult, "Local fix committed; reviewing again");
             ASSERT_TRUE(record.localRounds);
             EXPECT_EQ(record.localRounds->commit, "c2");
             EXPECT_FALSE(record.localRounds->isComplete);
         }},
        {"the fix reviewed: second local round", reviewedAgain("c2", "C2"),
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
             ASSERT_TRUE(record.attempt);
             // The second round starts from the first one's fix, not from the head the loop began
             // with.
             EXPECT_EQ(record.attempt->head, "c2");
             EXPECT_EQ(record.localRoundsStarted(), 2);
             EXPECT_EQ(fake.calls("deliver").size(), 2u);
         }},
        {"second fix committed: the limit ends the loop",
         [](World& world, const MetadataStore&) { committedAs(world, "c3"); },
         [](const PullRequestAutomation& record, const ScriptedAutofixDriver& fake) {
             EXPECT_FALSE(record.attempt);
             // Two of two rounds are used. The loop ends here without asking for a review of c3,
             // and the last result differs from the one after the first fix.
             EXPECT_FALSE(record.isAutomatic);
             EXPECT_EQ(record.lastResult, "Local review and fixes complete");
             ASSERT_TRUE(record.localRounds);
             EXPECT_TRUE(record.localRounds->isComplete);
             EXPECT_EQ(fake.calls("deliver").size(), 2u);
             // The count covers all four passes: neither fix was pushed.
             EXPECT_TRUE(fake.calls("push").empty());
         }},
    };
    run(record, world, passes);
}
