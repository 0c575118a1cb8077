/*
 * Checks how local changes in the worktree steer the loop, in three steps that each read scripted
 * git and agent answers and write their decision to the stored record. completedResult judges an
 * agent's result while a round is in flight, reconcileIdleChanges looks at the worktree between
 * rounds, and reconsiderChanges drops the current round and sets the record to prepare the
 * existing work. The first two can end in the state that the third one produces, recognised here
 * by its pending text. Each table row builds a fresh rig, so rows do not affect one another.
 */
#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+OutsideChanges.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::ScriptedAutofixDriver;
using Rig = AutofixStoreRig;
using Kind = AutofixAttempt::Kind;

namespace {

// Also used as a switch: the first table checks for a dropped round when a row expects this text,
// and for a kept round otherwise.
const std::string reconsidered = "Local changes detected; checking existing work before continuing";
// The pending text each record starts with, so a row that expects it says the function left the
// text alone.
const std::string working = "Fix-and-commit prompt sent; follow progress in the agent pane";

// The round covers one conversation, P1, marked at head h1. Results are matched by attempt id, so
// the helper relies on Rig::attempt() giving the same id on each call.
AutofixAttempt roundInFlight() {
    auto attempt = Rig::attempt();
    attempt.threads = {{"P1", {"h1", "c1", false}}};
    return attempt;
}

// By default the result fits roundInFlight() in id, start head and threads, so a row that should
// be refused changes just the one part it is about.
AutofixResult resultOf(std::string commit, std::set<std::string> addressed = {"P1"}) {
    return AutofixResult{.attemptID = roundInFlight().id,
                         .head = "h1",
                         .commit = std::move(commit),
                         .addressedThreadIDs = std::move(addressed)};
}

PullRequestAutomation recordWith(std::optional<AutofixAttempt> attempt) {
    auto record = Rig::record();
    record.autofixReviews = true;
    record.roundsStarted = 1;
    record.handledEvents = {"comment:c1"};
    record.attempt = std::move(attempt);
    record.pending = working;
    return record;
}

} // namespace

// The agent's result against the round and the worktree as git shows it now.
TEST(CompletedResult, Table) {
    struct Case {
        const char* name;
        std::function<void(AutofixAttempt&)> attempt;
        // Empty when the agent has not reported a result.
        std::optional<AutofixResult> result;
        bool dirty;
        std::optional<std::string> worktreeHead;
        // Matters when the worktree head is not the result's commit: it tells a rewritten commit
        // with the same content from different work.
        bool sameTree;
        std::optional<std::string> accepted; // the commit of the accepted result
        std::string pending;
        std::string lastResult;
        // The worktree head stored when the agent is asked to commit; empty when no such request
        // was made.
        std::optional<std::string> commitRequestedAt;
    };
    auto nothing = [](AutofixAttempt&) {};
    // Uncommitted changes lead to the commit-only prompt when there is no result only after a turn
    // was observed; before that the agent may not have started, and the round just waits.
    auto observed = [](AutofixAttempt& a) { a.hasObservedTurn = true; };
    auto otherAttempt = resultOf("c2");
    otherAttempt.attemptID = "OTHER";
    auto otherStart = resultOf("c2");
    otherStart.head = "h0";
    // With result commit c2, a worktree at c2 is accepted as c2. At c3 with the same tree it is
    // accepted too, but as c3, the commit that now exists in the worktree. At c3 with another tree
    // the round is dropped and the work looked at afresh. A result for h1 after a commit request
    // made at h1 is older than the new head c4, so the round waits for a newer result instead of
    // treating c4 as foreign work.
    const std::vector<Case> cases = {
        {"no result yet", observed, std::nullopt, false, "h1", false, std::nullopt, working, "",
         std::nullopt},
        {"no result, uncommitted changes after an observed turn", observed, std::nullopt, true, "h1", false,
         std::nullopt, "Commit-only prompt sent; waiting for the agent to commit existing fixes", "", "h1"},
        {"no result, uncommitted changes, turn not observed", nothing, std::nullopt, true, "h1", false,
         std::nullopt, working, "", std::nullopt},
        {"result of another round", nothing, otherAttempt, false, "c2", false, std::nullopt, working,
         "Autofix result does not match the worktree", std::nullopt},
        {"result from another start head", nothing, otherStart, false, "c2", false, std::nullopt, working,
         "Autofix result does not match the worktree", std::nullopt},
        {"result addressing a thread outside the round", nothing, resultOf("c2", {"P1", "P9"}), false, "c2",
         false, std::nullopt, working, "Autofix result does not match the worktree", std::nullopt},
        {"committed result at the worktree's head", nothing, resultOf("c2"), false, "c2", false, "c2",
         working, "", std::nullopt},
        {"commit rewritten with the same tree", nothing, resultOf("c2"), false, "c3", true, "c3", working, "",
         std::nullopt},
        {"head moved to different content", nothing, resultOf("c2"), false, "c3", false, std::nullopt,
         reconsidered, "", std::nullopt},
        {"head unreadable", nothing, resultOf("c2"), false, std::nullopt, false, std::nullopt,
         "Waiting for the local commit", "", std::nullopt},
        {"asked to commit, result predates the commit",
         [](AutofixAttempt& a) { a.commitRequestedHead = "h1"; }, resultOf("h1"), false, "c4", false,
         std::nullopt, "Waiting for the agent\u2019s committed result", "", "h1"},
        {"committed but uncommitted changes left", nothing, resultOf("c2"), true, "c2", false, std::nullopt,
         "Commit-only prompt sent; waiting for the agent to commit existing fixes", "", "c2"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto attempt = roundInFlight();
        // Applied before the record is stored, so the attempt passed in and the stored one agree.
        row.attempt(attempt);
        rig.put(recordWith(attempt));
        rig.fake.script.result.always(row.result);
        rig.fake.script.isDirty.always(row.dirty);
        rig.fake.script.head.always(row.worktreeHead);
        rig.fake.script.sameTree.always(row.sameTree);
        rig.fake.script.summary.always(Rig::summary("h1"));

        auto accepted = completedResult(attempt, Rig::target(), rig.context());
        // A fatal check, because the expected commit is dereferenced below. It ends the whole
        // test, so later rows do not run after it fails.
        ASSERT_EQ(accepted.has_value(), row.accepted.has_value());
        if (accepted) {
            EXPECT_EQ(accepted->commit, *row.accepted);
            // The addressed threads carry over even when the commit was replaced by the rewritten
            // one.
            EXPECT_EQ(accepted->addressedThreadIDs, (std::set<std::string>{"P1"}));
        }
        auto stored = *rig.stored();
        EXPECT_EQ(stored.pending, row.pending);
        EXPECT_EQ(stored.lastResult, row.lastResult);
        if (row.pending == reconsidered) {
            // Dropping the round and entering preparation belong together: the work is still in
            // the worktree, but it no longer counts as this attempt's result.
            EXPECT_FALSE(stored.attempt);
            EXPECT_TRUE(stored.isPreparingExistingWork());
        } else {
            // A refused or unfinished result keeps its round. The check is fatal because the
            // attempt is dereferenced next.
            ASSERT_TRUE(stored.attempt);
            EXPECT_EQ(stored.attempt->commitRequestedHead, row.commitRequestedAt);
        }
    }
}

// Between rounds: what the user (or the agent) did in the worktree outside the loop.
TEST(ReconcileIdleChanges, Table) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> record;
        bool hasTarget;
        bool dirty;
        std::optional<std::string> worktreeHead;
        // The return value: true when the step acted on the record and the caller's pass has been
        // dealt with.
        bool handled;
        std::string pending;
        // An empty list means the function returned before asking git anything.
        std::vector<std::string> ops;
    };
    auto idle = [](PullRequestAutomation&) {};
    // The first three rows have a dirty worktree at h2, which would otherwise count as a change,
    // so the round, the preparation or the missing session alone must stop them. A clean worktree
    // at h2 against GitHub's h1 is a local commit: with automatic pushing it is reconsidered,
    // without it the user is asked to push, and while local reviews run it is left to that stage.
    // An unreadable head is not taken for a commit.
    const std::vector<Case> cases = {
        {"a round in flight",
         [](auto& r) { r.attempt = roundInFlight(); },
         true,
         true,
         "h2",
         false,
         working,
         {}},
        {"existing work being prepared",
         [](auto& r) { r.preparingExistingWork = true; },
         true,
         true,
         "h2",
         false,
         working,
         {}},
        {"no agent session", idle, false, true, "h2", false, working, {}},
        {"idle worktree with uncommitted changes",
         idle,
         true,
         true,
         "h1",
         true,
         reconsidered,
         {"isDirty", "head"}},
        {"local commit, automatic pushing on",
         [](auto& r) { r.pushAutomatically = true; },
         true,
         false,
         "h2",
         true,
         reconsidered,
         {"isDirty", "head"}},
        {"local commit, automatic pushing off",
         idle,
         true,
         false,
         "h2",
         true,
         "Push committed fixes to continue the loop",
         {"isDirty", "head"}},
        {"local commit while the local stage runs",
         [](auto& r) { r.autofixLocalReviews = true; },
         true,
         false,
         "h2",
         false,
         working,
         {"isDirty", "head"}},
        {"worktree at GitHub's head", idle, true, false, "h1", false, working, {"isDirty", "head"}},
        {"worktree head unreadable", idle, true, false, std::nullopt, false, working, {"isDirty", "head"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = recordWith(std::nullopt);
        row.record(record);
        rig.put(record);
        // Read back from the store so that the caller's state equals the stored record; a state
        // that differs counts as outdated, as the next test shows.
        auto state = *rig.stored();
        rig.fake.script.isDirty.always(row.dirty);
        rig.fake.script.head.always(row.worktreeHead);
        std::optional<AutofixDriver::Target> target;
        if (row.hasTarget)
            target = Rig::target();

        // "h1" is GitHub's head, which the worktree head is compared with.
        EXPECT_EQ(reconcileIdleChanges(state, target, "h1", rig.context()), row.handled);
        EXPECT_EQ(rig.stored()->pending, row.pending);
        EXPECT_EQ(rig.fake.operations(), row.ops);
        // Even when the user is asked to push, the loop stays on and can continue afterwards.
        EXPECT_TRUE(rig.stored()->isAutomatic);
    }
}

// A restart is allowed only from an unchanged record whose loop is on, or whose failed push has a
// retry requested. In the other rows the stored record must come out untouched.
TEST(ReconsiderChanges, Table) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> record;
        // Edits the stored record after the caller has read its copy, as another writer would.
        std::function<void(PullRequestAutomation&)> meanwhile;
        bool restarted;
    };
    auto none = [](PullRequestAutomation&) {};
    // Both variants have the loop off and a failed result; they differ in the retry flag, so that
    // flag alone decides whether the restart goes ahead.
    auto failedPush = [](bool retry) {
        return [retry](PullRequestAutomation& r) {
            r.isAutomatic = false;
            r.loopResult = FeedbackLoopResult::failed;
            r.failedPush = FailedAutofixPush{"2C8E8B0A-6C55-4E0B-9E8C-5E1A1E2B3C4D", "rejected", retry,
                                             roundInFlight(), "c2"};
        };
    };
    const std::vector<Case> cases = {
        {"automatic loop", none, none, true},
        {"record changed since it was read", none, [](auto& r) { r.autofixCI = true; }, false},
        {"loop off", [](auto& r) { r.isAutomatic = false; }, none, false},
        {"failed push waiting for the user", failedPush(false), none, false},
        {"failed push with a retry requested", failedPush(true), none, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // Filled with a round, local rounds and a collection, so the checks below show that a
        // restart really clears them and not that they were empty to begin with.
        auto record = recordWith(roundInFlight());
        record.localRounds = LocalAutofixRounds{.limit = 2,
                                                .started = 1,
                                                .isComplete = true,
                                                .lastAttempt = roundInFlight(),
                                                .commit = std::string("c1")};
        record.collection = LocalFeedbackCollection{"C1", "rev1", "claude", false, {}, {}};
        row.record(record);
        rig.put(record);
        // The snapshot handed to reconsiderChanges. It has to be taken before the edit below, or
        // the changed-record row would pass an up-to-date state.
        auto state = *rig.stored();
        rig.store.updatePersisting(
            [&](AppMetadata& metadata) { row.meanwhile(metadata.pullRequestAutomation.begin()->second); });
        // Taken after that edit, so comparing with it proves both that nothing was written and
        // that the other writer's change survived.
        auto before = *rig.stored();

        reconsiderChanges(state, rig.context());
        auto after = *rig.stored();
        if (!row.restarted) {
            EXPECT_EQ(after, before);
            continue;
        }
        // In the retry row the loop was off beforehand, so the restart has to turn it back on.
        EXPECT_TRUE(after.isAutomatic);
        EXPECT_TRUE(after.isPreparingExistingWork());
        EXPECT_FALSE(after.attempt);
        EXPECT_FALSE(after.failedPush);
        EXPECT_FALSE(after.collection);
        EXPECT_EQ(after.loopResult, std::nullopt);
        // The last attempt and commit describe work that is about to be looked at again, so they
        // are cleared. The started count stays at 1 of a limit of 2: a restart does not hand back
        // rounds already used.
        EXPECT_EQ(after.localRounds->lastAttempt, std::nullopt);
        EXPECT_EQ(after.localRounds->commit, std::nullopt);
        EXPECT_EQ(after.localRounds->started, 1);
        EXPECT_EQ(after.pending, reconsidered);
    }
}
