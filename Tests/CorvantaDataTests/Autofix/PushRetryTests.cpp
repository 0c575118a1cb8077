#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+PushRetry.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::ScriptedAutofixDriver;
using Rig = AutofixStoreRig;
using Kind = AutofixAttempt::Kind;
using Calls = ScriptedAutofixDriver::Calls;

namespace {

const std::string waitingForSession = "Waiting for the original agent session";
const std::string retryPending = "Preparing to retry the push through Corvanta";

AutofixAttempt failedRound() {
    auto attempt = Rig::attempt();
    attempt.threads = {{"P1", {"h1", "c1", false}}};
    attempt.pushClaimed = true;
    return attempt;
}

// A record as a failed push leaves it, optionally with the user's retry pressed.
PullRequestAutomation failedRecord(bool retryRequested) {
    auto record = Rig::record();
    record.isAutomatic = false;
    record.autofixReviews = true;
    record.pushAutomatically = true;
    record.loopResult = FeedbackLoopResult::failed;
    record.failedPush = FailedAutofixPush::made("rejected", failedRound(), "c2");
    record.lastResult = "Automatic push failed. Choose Push to retry. rejected";
    record.resolutions = {{"P1", {"h1", "c1", false}}};
    if (retryRequested)
        record.retryPush();
    return record;
}

AutofixDriver::Target idleTarget() {
    auto target = Rig::target();
    target.session.activity = AgentActivity::idle;
    return target;
}

} // namespace

// Without a requested retry the step only watches GitHub.
TEST(PushRetry, WatchingAFailedPush) {
    struct Case {
        const char* name;
        std::vector<std::optional<PullRequestSummary>> summaries;
        bool changes;
        bool automatic;
        std::string lastResult;
        bool keepsMarks;
    };
    const std::string failedText = "Automatic push failed. Choose Push to retry. rejected";
    const std::vector<Case> cases = {
        {"GitHub still at the round's head", {Rig::summary("h1")}, false, false, failedText, true},
        {"pushed by hand",
         {Rig::summary("c2"), Rig::summary("c2")},
         true,
         true,
         "Manual push confirmed by GitHub; continuing feedback",
         true},
        {"head not stable across reads",
         {Rig::summary("c2"), Rig::summary("c3")},
         false,
         false,
         failedText,
         true},
        {"pull request closed",
         {Rig::summary("h1", "CLOSED"), Rig::summary("h1", "CLOSED")},
         true,
         false,
         "Pull request is closed",
         false},
        {"merged after a push by hand",
         {Rig::summary("c2", "MERGED"), Rig::summary("c2", "MERGED")},
         true,
         false,
         "Pull request is closed",
         false},
        {"no summary", {std::nullopt}, false, false, failedText, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.put(failedRecord(false));
        auto before = *rig.stored();
        for (const auto& summary : row.summaries)
            rig.fake.script.summary.then(summary);
        // The marked conversation is unchanged but GitHub is not asked to resolve it in this test.
        rig.fake.script.threads.always({});

        retryPush(*before.failedPush, rig.context());

        auto stored = *rig.stored();
        EXPECT_TRUE(rig.fake.calls("push").empty());
        if (!row.changes) {
            EXPECT_EQ(stored, before);
            continue;
        }
        EXPECT_FALSE(stored.failedPush);
        EXPECT_EQ(stored.isAutomatic, row.automatic);
        EXPECT_FALSE(stored.loopResult);
        EXPECT_EQ(stored.pending, "");
        EXPECT_EQ(stored.lastResult, row.lastResult);
        EXPECT_EQ(stored.resolutions.empty(), !row.keepsMarks);
    }
    // A watch without a retry reads the cached summary first.
    Rig rig;
    rig.put(failedRecord(false));
    rig.fake.script.summary.always(Rig::summary("h1"));
    retryPush(*rig.stored()->failedPush, rig.context());
    EXPECT_EQ(rig.fake.calls("summary"), (Calls{{Rig::url, "false"}}));
}

// The user presses Push twice and two refreshes run: the same fix is pushed once.
TEST(PushRetry, RetryPressedTwicePushesOnce) {
    Rig rig;
    rig.put(failedRecord(false));
    for (int press = 0; press < 2; ++press)
        rig.store.updatePersisting([](AppMetadata& m) {
            m.pullRequestAutomation.at(PullRequestAutomation::key(Rig::url)).retryPush();
        });
    auto failed = *rig.stored()->failedPush;
    ASSERT_TRUE(failed.retryRequested);
    rig.fake.script.summary.always(Rig::summary("h1"));
    rig.fake.script.target.always(idleTarget());
    rig.fake.script.head.always("c2");
    rig.fake.script.push.always("c2");

    retryPush(failed, rig.context());
    retryPush(failed, rig.context());
    if (auto again = rig.stored()->failedPush)
        retryPush(*again, rig.context());

    EXPECT_EQ(rig.fake.calls("push"), (Calls{{Rig::worktreePath, Rig::url + "@h1", "c2"}}));
    auto stored = *rig.stored();
    EXPECT_FALSE(stored.failedPush);
    EXPECT_TRUE(stored.isAutomatic);
    EXPECT_EQ(stored.lastResult, "Autofix pushed; waiting for GitHub confirmation");
    EXPECT_EQ(stored.pushedCommit, "c2");
    EXPECT_EQ(stored.pushedFrom, "h1");
    // The retry read GitHub past the caches.
    EXPECT_EQ(rig.fake.calls("summary").front(), (ScriptedAutofixDriver::Arguments{Rig::url, "true"}));
}

// A requested retry that must wait, or may not push: nothing is pushed and the failed push stays.
TEST(PushRetry, RetryThatCannotPushYet) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> record;
        std::optional<AutofixDriver::Target> target;
        std::optional<std::string> waitReason;
        std::string pending;
    };
    auto same = [](auto&) {};
    auto working = idleTarget();
    working.session.activity = AgentActivity::working;
    auto otherPane = idleTarget();
    otherPane.session.paneID = "%9";
    auto noPane = idleTarget();
    noPane.session.paneID.reset();
    auto replaced = idleTarget();
    replaced.session.name = "corvanta--app--fix-login--codex";
    auto otherWorktree = idleTarget();
    otherWorktree.worktree.path = "/elsewhere";
    auto done = idleTarget();
    done.session.activity = AgentActivity::done;
    const std::vector<Case> cases = {
        {"agent working", same, working, std::nullopt, waitingForSession},
        {"pane changed", same, otherPane, std::nullopt, waitingForSession},
        {"pane unknown", same, noPane, std::nullopt, waitingForSession},
        {"session replaced", same, replaced, std::nullopt, waitingForSession},
        {"another worktree", same, otherWorktree, std::nullopt, waitingForSession},
        {"no session", same, std::nullopt, std::nullopt, waitingForSession},
        {"agent asks to wait", same, done, "Waiting for the agent to finish",
         "Waiting for the agent to finish"},
        {"automatic pushing switched off", [](auto& r) { r.pushAutomatically = false; }, idleTarget(),
         std::nullopt, retryPending},
        {"source switched off", [](auto& r) { r.autofixReviews = false; }, idleTarget(), std::nullopt,
         retryPending},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = failedRecord(true);
        row.record(record);
        rig.put(record);
        auto failed = *rig.stored()->failedPush;
        rig.fake.script.summary.always(Rig::summary("h1"));
        rig.fake.script.target.always(row.target);
        rig.fake.script.head.always("c2");
        rig.fake.script.waitReason.always(row.waitReason);
        rig.fake.script.push.always("c2");

        retryPush(failed, rig.context());

        EXPECT_TRUE(rig.fake.calls("push").empty());
        auto stored = *rig.stored();
        EXPECT_EQ(stored.failedPush, failed);
        EXPECT_FALSE(stored.attempt);
        EXPECT_FALSE(stored.isAutomatic);
        EXPECT_EQ(stored.pending, row.pending);
    }
}

// The worktree moved on to other content after the failure: the loop looks at that work again.
TEST(PushRetry, RetryAfterTheWorktreeMovedReconsidersTheWork) {
    struct Case {
        const char* name;
        bool sameTree;
        std::size_t pushes;
        std::string pushedCommit;
    };
    const std::vector<Case> cases = {
        {"commit signed anew, same tree", true, 1, "c2-signed"},
        {"different content", false, 0, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.put(failedRecord(true));
        auto failed = *rig.stored()->failedPush;
        rig.fake.script.summary.always(Rig::summary("h1"));
        rig.fake.script.target.always(idleTarget());
        rig.fake.script.head.always("c2-signed");
        rig.fake.script.sameTree.always(row.sameTree);
        rig.fake.script.push.always("c2-signed");

        retryPush(failed, rig.context());

        ASSERT_EQ(rig.fake.calls("push").size(), row.pushes);
        auto stored = *rig.stored();
        EXPECT_FALSE(stored.failedPush);
        if (row.pushes) {
            EXPECT_EQ(rig.fake.calls("push").front().back(), row.pushedCommit);
            EXPECT_EQ(stored.pushedCommit, row.pushedCommit);
        } else {
            EXPECT_TRUE(stored.isPreparingExistingWork());
            EXPECT_EQ(stored.pending, "Local changes detected; checking existing work before continuing");
        }
    }
}

// A retry whose push fails again stores a new failure for the next press.
TEST(PushRetry, RetryThatFailsAgainIsStoredAnew) {
    Rig rig;
    rig.put(failedRecord(true));
    auto failed = *rig.stored()->failedPush;
    rig.fake.script.summary.always(Rig::summary("h1"));
    rig.fake.script.target.always(idleTarget());
    rig.fake.script.head.always("c2");
    rig.fake.script.push.thenFail("still rejected");

    retryPush(failed, rig.context());

    auto stored = *rig.stored();
    ASSERT_TRUE(stored.failedPush);
    EXPECT_NE(stored.failedPush->id, failed.id);
    EXPECT_FALSE(stored.failedPush->retryRequested);
    EXPECT_EQ(stored.failedPush->message, "still rejected");
    EXPECT_EQ(stored.failedPush->attempt.id, failed.attempt.id);
    EXPECT_FALSE(stored.isAutomatic);
}

// The user changed the failed push meanwhile (a retry pressed, the loop stopped): nothing happens.
TEST(PushRetry, StaleFailedPushChangesNothing) {
    Rig rig;
    rig.put(failedRecord(false));
    auto stale = *rig.stored()->failedPush;
    rig.store.updatePersisting(
        [](AppMetadata& m) { m.pullRequestAutomation.at(PullRequestAutomation::key(Rig::url)).retryPush(); });
    auto before = *rig.stored();
    rig.fake.script.summary.always(Rig::summary("c2"));

    retryPush(stale, rig.context());

    EXPECT_EQ(*rig.stored(), before);
    EXPECT_TRUE(rig.fake.calls().empty());
}
