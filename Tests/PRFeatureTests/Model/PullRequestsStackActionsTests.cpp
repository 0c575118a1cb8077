/*
 * Runs the rebase, restack and push actions of a tab and checks what they do to the branches, what
 * they report and which of them may overlap. The first two tests work on real git branches with a
 * signing key, so history, signatures and remote tips can be compared. The last one replaces the
 * service calls with gates, so it can hold an action open while another is requested. In each case
 * the model's count of running actions decides whether a request starts or is refused with a
 * message.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "PRFeatureTests/Model/PullRequestsPushSupport.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Names = std::vector<std::string>;
using Kind = RunningBranchActions::Kind;

// Covers the full path once: an out-of-order stack is put right and pushed, a second restack finds
// nothing to do, and a push of the stack reports its branches.
TEST(PullRequestsStackActions, AThreeBranchStackIsRestackedAndPushedBottomFirst) {
    ThrowawaySigningKey key;
    BranchActionRig rig;
    // Must come before the amend below, which signs its commit with this key.
    key.configure(rig.worktree);
    // Two commits below: an amended top commit leaves the branch above still based on the first.
    rig.commit(rig.worktree, "feature");
    rig.commit(rig.worktree, "feature");
    rig.stackBranch("feature-2");
    rig.stackBranch("feature-3");
    // The bottom branch rewritten and signed: the two above it are out of place.
    rig.gitIn(rig.worktree, {"checkout", "-q", "feature"});
    // The amend replaces only the tip of `feature`. `feature-2` still stands on the old tip, and
    // that is what makes the stack need a restack.
    rig.gitIn(rig.worktree, {"commit", "-q", "--amend", "-S", "-m", "Reworded"});
    rig.gitIn(rig.worktree, {"checkout", "-q", "feature-3"});
    auto model = rig.actionTab();
    // The model learns of the stack here; the restack state and the listed branch checked next
    // come from this load.
    await(model->loadStack());
    ASSERT_TRUE(model->stacking().needsRestack);
    // `feature-3` is checked out, yet the tab lists the bottom branch, so the messages below begin
    // with `feature`.
    ASSERT_EQ(model->listedBranch(), "feature");

    EXPECT_TRUE(await(model->restack()));

    // `feature` was signed by the amend and is already in place, so it is missing from the rebased
    // branches but is among the pushed ones.
    EXPECT_EQ(rig.messages(), (Names{"note: widgets: `feature`: Rebased and signed `feature-2`, `feature-3`; "
                                     "pushed `feature`, `feature-2`, `feature-3`."}));
    for (const auto* branch : {"feature", "feature-2", "feature-3"})
        EXPECT_EQ(rig.remoteTip(branch), rig.sandbox.head(rig.worktree, branch)) << branch;
    // The parent of each upper tip is now the tip of the branch below it, which shows that the old
    // commit of `feature` is no longer in between.
    EXPECT_EQ(rig.sandbox.head(rig.worktree, "feature-2~1"), rig.sandbox.head(rig.worktree, "feature"));
    EXPECT_EQ(rig.sandbox.head(rig.worktree, "feature-3~1"), rig.sandbox.head(rig.worktree, "feature-2"));
    EXPECT_TRUE(model->stacking().unsignedBranches.empty());
    EXPECT_EQ(model->rebaseDoneTitle(), "Rebased");
    EXPECT_EQ(model->pushDoneTitle(), "Pushed");
    EXPECT_EQ(model->status(), std::nullopt);
    EXPECT_FALSE(model->isBranchActionRunning());

    // Nothing moves the second time.
    rig.log.clear();
    EXPECT_TRUE(await(model->restack()));
    EXPECT_EQ(model->status(), "Already in order.");
    EXPECT_EQ(rig.messages(), (Names{"note: widgets: `feature`: The stack was already in order."}));

    // A push of the stack names what it pushed.
    rig.log.clear();
    EXPECT_TRUE(await(model->pushStack()));
    EXPECT_EQ(rig.messages(),
              (Names{"note: widgets: `feature`: Pushed `feature`, `feature-2`, `feature-3`."}));
    // The outcome is recorded for the listed branch alone, although three branches were pushed.
    EXPECT_EQ(model->finished(), (PullRequestsModel::Finished{{BranchOutcome::pushed}, "feature"}));
    EXPECT_EQ(model->status(), std::nullopt);
    EXPECT_FALSE(model->isBranchActionRunning());
}

// The restack is stopped between its rebase and its push, a moment when the worktree looks idle to
// git. The second action has to be refused because of the model's own record of what is running.
TEST(PullRequestsStackActions, ARebaseRequestedDuringARestackIsRefusedAndTheRestackFinishes) {
    ThrowawaySigningKey key;
    BranchActionRig rig;
    key.configure(rig.worktree);
    // Two commits below: an amended top commit leaves the branch above still based on the first.
    rig.commit(rig.worktree, "feature");
    rig.commit(rig.worktree, "feature");
    rig.stackBranch("feature-2");
    rig.gitIn(rig.worktree, {"checkout", "-q", "feature"});
    rig.gitIn(rig.worktree, {"commit", "-q", "--amend", "-S", "-m", "Reworded"});
    rig.gitIn(rig.worktree, {"checkout", "-q", "feature-2"});
    auto model = rig.actionTab();
    await(model->loadStack());
    // The restack has rebased and waits before its push.
    PromiseGate gate;
    bool atPush = false;
    model->modifyStacking([&](StackWork& work) {
        // `real` takes the original push before the wrapper is assigned over it, so the wrapper
        // does not call itself. It is read after the suspension, and a lambda coroutine reaches
        // its captures through the closure, so the closure has to outlive the wait.
        work.push = [real = work.push, future = gate.future,
                     &atPush](Worktree worktree) -> QCoro::Task<Names> {
            atPush = true;
            co_await future;
            auto pushing = real(std::move(worktree));
            co_return co_await pushing;
        };
    });
    auto restacking = model->restack();
    // The longer limit leaves time for the real signed rebase that runs before the push is
    // reached.
    ASSERT_TRUE(processEventsUntil([&] { return atPush; }, std::chrono::seconds(30)));
    ASSERT_EQ(rig.sandbox.head(rig.worktree, "feature-2~1"), rig.sandbox.head(rig.worktree, "feature"));
    // Remembered so that the refused rebase can be shown to have moved nothing, and the push to
    // have sent exactly this commit.
    auto rebasedTip = rig.sandbox.head(rig.worktree, "feature-2");

    // A refused action also returns true, so the result does not tell whether it ran; the message
    // and the unchanged tip do.
    EXPECT_TRUE(await(model->rebaseSigned()));
    EXPECT_FALSE(rig.rebaseInProgress());
    EXPECT_EQ(rig.sandbox.head(rig.worktree, "feature-2"), rebasedTip);
    EXPECT_EQ(rig.messages(), (Names{"note: widgets: `feature`: A branch action is already running"}));
    EXPECT_TRUE(model->isBranchActionRunning());

    gate.open();
    EXPECT_TRUE(await(std::move(restacking)));
    EXPECT_EQ(rig.remoteTip("feature-2"), rebasedTip);
    EXPECT_FALSE(model->isBranchActionRunning());
}

// Every branch action waits at its service call: the first started on the first gate, the second on
// the second, so the test decides which one ends first.
void holdEveryAction(PullRequestsModel& model, const std::vector<PromiseGate>& gates, int& started) {
    // The lambdas keep references to `gates` and `started`, so both must outlive each action
    // started on this model.
    model.modifyOperations([&](PullRequestsOperations& operations) {
        operations.performRebase = [&started, &gates](Worktree) -> QCoro::Task<std::string> {
            // The index is taken when the service is called, before the wait, so gates are handed
            // out in the order the actions start. `at` throws if there are more calls than gates.
            auto future = gates.at(started++).future;
            co_await future;
            co_return "origin/main";
        };
        operations.performPush = [&started, &gates](Worktree) -> QCoro::Task<PushDestination> {
            auto future = gates.at(started++).future;
            co_await future;
            co_return PushDestination::origin();
        };
        // Answers at once and takes no gate, so `started` counts just the rebase, push and restack
        // calls.
        operations.checkTipSigned = [](Worktree) -> QCoro::Task<bool> { co_return true; };
    });
    model.modifyStacking([&](StackWork& work) {
        work.restack = [&started, &gates](Worktree, std::set<std::string>) -> QCoro::Task<Names> {
            auto future = gates.at(started++).future;
            co_await future;
            co_return Names{};
        };
    });
}

// The returned task is already running: QCoro starts it at the call, so an accepted action has
// reached its gate by the time this returns, provided nothing before the gate suspends.
QCoro::Task<bool> start(PullRequestsModel& model, Kind kind) {
    switch (kind) {
    case Kind::rebase:
        return model.rebaseSigned();
    case Kind::restack:
        return model.restack();
    case Kind::push:
        break;
    }
    return model.push();
}

// All nine pairs of running and requested action are tried, and two pushes are the one pair
// allowed to overlap.
TEST(PullRequestsStackActions, BranchActionsThatWouldCollideAreRefusedWhileOneRuns) {
    struct Case {
        Kind running, requested;
        bool bothStart;
    };
    const std::vector<Case> cases{
        {Kind::restack, Kind::rebase, false}, {Kind::restack, Kind::restack, false},
        {Kind::restack, Kind::push, false},   {Kind::rebase, Kind::rebase, false},
        {Kind::rebase, Kind::restack, false}, {Kind::rebase, Kind::push, false},
        {Kind::push, Kind::rebase, false},    {Kind::push, Kind::restack, false},
        {Kind::push, Kind::push, true},
    };
    // Indexed by the numeric value of `Kind`, so the order here has to follow the enum.
    const char* names[] = {"rebase", "restack", "push"};
    BranchActionRig rig;
    rig.commit(rig.worktree, "feature");
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(names[int(test.running)]) + " running, " + names[int(test.requested)] +
                     " requested");
        rig.log.clear();
        // A new model for each pair, with the log cleared above, so no running action or message
        // carries over; the repository is shared.
        auto model = rig.actionTab();
        // A restack of unsigned tips asks the service a second time.
        std::vector<PromiseGate> gates(3);
        int started = 0;
        holdEveryAction(*model, gates, started);
        auto first = start(*model, test.running);
        ASSERT_EQ(started, 1);
        auto second = start(*model, test.requested);
        EXPECT_EQ(started, test.bothStart ? 2 : 1);
        EXPECT_EQ(rig.messages(),
                  test.bothStart ? Names{}
                                 : Names{"note: widgets: `feature`: A branch action is already running"});
        EXPECT_TRUE(model->isBranchActionRunning());

        if (test.bothStart) {
            // The tab stays busy until the last of the two ends.
            gates[0].open();
            await(std::move(first));
            // Running actions are counted per kind, not flagged: after the first of two pushes
            // ends, one remains. With a flag the tab would look idle too early.
            EXPECT_EQ(model->runningBranchActions().count(Kind::push), 1);
            EXPECT_TRUE(model->isBranchActionRunning());
            gates[1].open();
            await(std::move(second));
        } else {
            // The refused action ends while all the gates are still closed, so it did not wait for
            // the running one, and it leaves that one marked as running.
            EXPECT_TRUE(await(std::move(second)));
            EXPECT_TRUE(model->isBranchActionRunning());
            // All the gates are opened up front, so a second service call made by the first action
            // finds its gate open and does not hang.
            for (auto& gate : gates)
                gate.open();
            await(std::move(first));
        }
        EXPECT_FALSE(model->isBranchActionRunning());
        EXPECT_FALSE(model->runningBranchActions().any());
    }
}

} // namespace
} // namespace corvanta::testing
