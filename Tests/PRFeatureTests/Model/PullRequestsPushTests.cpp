/*
 * Drives a push from the tab's model and checks what it leaves behind: the branch on origin, the
 * recorded tip, the status line, the log, the pull requests' checks and the delayed reload. The
 * success and refusal tests use the rig's own push operation against its origin, while the fork
 * and failure tests replace that operation to choose its outcome. Log entries are compared as
 * whole lists, so an extra note fails a test just as a missing one does. Long waits are held by
 * the rig and end only when a test fires them.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "PRFeatureTests/Model/PullRequestsPushSupport.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Names = std::vector<std::string>;
using TipSignature = PullRequestsModel::TipSignature;

// Reads a counter from the rig's settings. The tests compare values from before and after a step,
// so the starting value does not matter.
std::int64_t counter(const BranchActionRig& rig, const char* key) {
    return rig.defaults->integer(key);
}

TEST(PullRequestsPush, ASignedBranchLandsOnTheRemoteAndLeavesOneWeaklyHeldLateReload) {
    ThrowawaySigningKey key;
    BranchActionRig rig;
    key.configure(rig.worktree);
    // An empty commit is enough to give the branch a new signed tip that origin lacks.
    rig.gitIn(rig.worktree, {"commit", "-q", "--allow-empty", "-S", "-m", "Signed"});
    auto tip = rig.sandbox.head(rig.worktree);
    auto model = rig.actionTab();
    await(model->refreshWorktreeFacts(rig.item().worktree));
    ASSERT_EQ(model->tipSignature(), TipSignature::signed_);
    // A leftover refusal, set so that the empty status expected after the push shows that success
    // clears it.
    model->setStatus("Not pushed: the tip commit is unsigned.");
    // The three differ in state or in branch. They all start with failed checks, so a later
    // PENDING can only have been set after this point.
    auto open = openPullRequest(7, "feature", "main");
    auto closed = openPullRequest(6, "feature", "main", "CLOSED");
    auto other = openPullRequest(5, "elsewhere", "main");
    for (auto* summary : {&open, &closed, &other})
        summary->checks = "FAILURE";
    rig.storeListing("feature", {open, closed});
    model->setSummaries({open, closed, other});
    model->setSelected(open);
    EXPECT_TRUE(model->canPush());
    auto sidebarBefore = counter(rig, UtilityTabTarget::dashboardRefreshKey);
    auto cacheBefore = counter(rig, UtilityTabTarget::pullRequestCacheKey);

    EXPECT_TRUE(await(model->push()));

    EXPECT_EQ(rig.remoteTip("feature"), tip);
    EXPECT_EQ(model->pushedTip(), (PullRequestsModel::PushedTip{"feature", tip}));
    EXPECT_TRUE(model->isPushed());
    EXPECT_FALSE(model->canPush());
    EXPECT_EQ(model->pushHelp(), "Everything is already pushed");
    EXPECT_EQ(model->pushDoneTitle(), "Pushed");
    EXPECT_EQ(model->status(), std::nullopt);
    EXPECT_FALSE(model->isBranchActionRunning());
    EXPECT_EQ(rig.messages(), (Names{"note: widgets: `feature`: pushed"}));
    // Only the open pull request of the pushed branch waits for checks.
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->checks, "PENDING");
    auto checksOf = [&](std::int64_t number) {
        for (const auto& summary : model->summaries())
            if (summary.number == number)
                return summary.checks;
        // A marker instead of a crash or an empty string: a summary that has vanished fails the
        // comparison with a readable value.
        return std::string("(gone)");
    };
    EXPECT_EQ(checksOf(7), "PENDING");
    // Any rise will do for the push itself; the late reload further down must add exactly one.
    EXPECT_GT(counter(rig, UtilityTabTarget::dashboardRefreshKey), sidebarBefore);
    EXPECT_GT(counter(rig, UtilityTabTarget::pullRequestCacheKey), cacheBefore);

    // One late reload per push, a minute on: it asks the sidebar again and re-reads the branch.
    EXPECT_EQ(rig.sleeps.heldCount(), 1u);
    // Waits under a second end by themselves and are not counted as held, so the one held wait is
    // the long one asked for last.
    EXPECT_EQ(rig.sleeps.slept().back(), PullRequestsModel::checksDelay);
    auto sidebarAfterPush = counter(rig, UtilityTabTarget::dashboardRefreshKey);
    // Empties the list of recorded git commands, so that one found after fireLong() belongs to the
    // reload.
    rig.git->clear();
    rig.sleeps.fireLong();
    EXPECT_EQ(counter(rig, UtilityTabTarget::dashboardRefreshKey), sidebarAfterPush + 1);
    // The branch may be read again only after fireLong() has returned, so the event loop runs
    // until a git command appears.
    EXPECT_TRUE(processEventsUntil([&] { return !rig.git->gitWords().empty(); }));

    // A second push leaves its own late reload; once the tab is gone it does nothing.
    rig.gitIn(rig.worktree, {"commit", "-q", "--allow-empty", "-S", "-m", "Signed again"});
    // The model still records the tip of the first push, which is older than the new commit.
    // Dropping it keeps the branch from being taken for already pushed.
    model->setPushedTip(std::nullopt);
    EXPECT_TRUE(await(model->push()));
    EXPECT_EQ(rig.remoteTip("feature"), rig.sandbox.head(rig.worktree));
    // One and not two, because fireLong() emptied the list and this wait belongs to the second
    // push.
    EXPECT_EQ(rig.sleeps.heldCount(), 1u);
    // A weak pointer watches the model without owning it. If the waiting reload owned the model,
    // it would never expire here and the assertion below would fail.
    std::weak_ptr<PullRequestsModel> gone = model;
    model.reset();
    ASSERT_TRUE(processEventsUntil([&] { return gone.expired(); }));
    auto sidebarBeforeLate = counter(rig, UtilityTabTarget::dashboardRefreshKey);
    auto gitBefore = rig.git->gitWords().size();
    // A wait whose handle was destroyed with the tab is skipped here; neither the counter nor the
    // git commands may move.
    rig.sleeps.fireLong();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter(rig, UtilityTabTarget::dashboardRefreshKey), sidebarBeforeLate);
    EXPECT_EQ(rig.git->gitWords().size(), gitBefore);
}

TEST(PullRequestsPush, RefusalsWriteTheirStatusAndNoteAndNeverPush) {
    struct Case {
        const char* name;
        std::optional<std::string> listed;
        bool signedTip;
        bool alreadyPushed;
        bool rebaseRunning;
        std::optional<std::string> status;
        Names messages;
        std::string help;
    };
    // The three flags in a row are signedTip, alreadyPushed and rebaseRunning. A null status means
    // that the case leaves the status line empty, as the last two do.
    const std::vector<Case> cases{
        {"guarded default branch",
         "main",
         true,
         false,
         false,
         "Not pushed: the default branch is guarded.",
         {"note: widgets: `main`: the default branch is protected or wants a pull request; work belongs on a "
          "branch of its own"},
         "This repository guards its default branch: put the work on a branch of its own and open a pull "
         "request for it"},
        {"unsigned tip",
         std::nullopt,
         false,
         false,
         false,
         "Not pushed: the tip commit is unsigned.",
         {"note: widgets: `feature`: The tip commit of `feature` is not GPG signed; Rebase on origin signs "
          "the branch, then Push."},
         "The tip commit is not GPG signed; Rebase on origin signs the branch first"},
        {"already pushed", std::nullopt, true, true, false, std::nullopt, {}, "Everything is already pushed"},
        {"rebase running",
         std::nullopt,
         true,
         false,
         true,
         std::nullopt,
         {"note: widgets: `feature`: A branch action is already running"},
         "Push this branch's unpushed commits to origin; a failure reports to the Errors tab"},
    };
    ThrowawaySigningKey key;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        BranchActionRig rig;
        key.configure(rig.worktree);
        // --no-gpg-sign overrides a git setting that signs every commit, so the tip is unsigned
        // however the key was configured.
        rig.gitIn(rig.worktree,
                  {"commit", "-q", "--allow-empty", test.signedTip ? "-S" : "--no-gpg-sign", "-m", "Work"});
        auto model = rig.actionTab(test.listed);
        // A loaded stack would list the worktree's own branch instead of the default one.
        if (!test.listed)
            await(model->refreshWorktreeFacts(rig.item().worktree));
        // Only the model is told of a push here. Origin still has no such branch, which is why the
        // empty remote tip expected below holds for this case too.
        if (test.alreadyPushed)
            model->setPushedTip(PullRequestsModel::PushedTip{"feature", rig.sandbox.head(rig.worktree)});
        // Keeps the rebase of the last case unfinished while the push is tried.
        PromiseGate gate;
        std::optional<QCoro::Task<bool>> rebase;
        if (test.rebaseRunning) {
            model->modifyOperations([&](PullRequestsOperations& operations) {
                operations.performRebase = [future = gate.future](Worktree) -> QCoro::Task<std::string> {
                    co_await future;
                    co_return "origin/main";
                };
            });
            // A QCoro task starts at once and runs to its first suspension, so the branch action
            // already counts as running on the next line.
            rebase.emplace(model->rebaseSigned());
            ASSERT_TRUE(model->isBranchActionRunning());
            // The help describes the branch; the button is off while anything runs.
            EXPECT_EQ(model->pushHelp(), test.help);
        } else {
            EXPECT_EQ(model->pushHelp(), test.help);
        }
        EXPECT_FALSE(model->canPush());

        if (!test.alreadyPushed) {
            // A refusal returns true as well, so the result does not tell it from a push; the
            // status and the messages do. False is what the failed push below returns.
            EXPECT_TRUE(await(model->push()));
        }
        EXPECT_EQ(model->status(), test.status);
        EXPECT_EQ(rig.messages(), test.messages);
        // An empty tip means that origin has no such branch. Main is compared too, since the first
        // case lists it as the tab's branch.
        EXPECT_EQ(rig.remoteTip("feature"), "");
        EXPECT_EQ(rig.remoteTip("main"), rig.sandbox.head(rig.repository.path, "main"));
        if (rebase) {
            EXPECT_TRUE(model->isBranchActionRunning()); // the rebase still runs
            gate.open();
            // Waits for the rebase to end while the rig and the gate it uses still exist.
            await(std::move(*rebase));
        }
        EXPECT_FALSE(model->isBranchActionRunning());
    }
}

TEST(PullRequestsPush, APushToAForkNotesTheDestination) {
    struct Case {
        PushDestination destination;
        std::string note;
    };
    const std::vector<Case> cases{
        {PushDestination::origin(), "note: widgets: `feature`: pushed"},
        {PushDestination::fork("octo"),
         "note: widgets: `feature`: pushed to `octo`'s fork, since this repository is not yours to push to"},
        {PushDestination::contributorFork("ada", "ada"),
         "note: widgets: `feature`: pushed to `ada`'s fork, which this pull request comes from"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.note);
        BranchActionRig rig;
        // Without the signing requirement, a plain commit gets past the refusal of unsigned tips
        // and reaches the replaced push.
        rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
        rig.commit(rig.worktree, "feature");
        auto model = rig.actionTab();
        model->modifyOperations([&](PullRequestsOperations& operations) {
            // Pushes nothing and only names a destination, so the wording of the note is tested
            // without a real fork.
            operations.performPush = [destination = test.destination](
                                         Worktree) -> QCoro::Task<PushDestination> { co_return destination; };
        });
        EXPECT_TRUE(await(model->push()));
        EXPECT_EQ(rig.messages(), (Names{test.note}));
    }
}

TEST(PullRequestsPush, AFailedPushIsReportedAndChangesNothingElse) {
    BranchActionRig rig;
    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    rig.commit(rig.worktree, "feature");
    auto model = rig.actionTab();
    model->modifyOperations([&](PullRequestsOperations& operations) {
        operations.performPush = [](Worktree) -> QCoro::Task<PushDestination> {
            throw std::runtime_error("the remote rejected the lease");
            // Never reached, but it makes the lambda a coroutine, so the exception is carried by
            // the task and thrown where the task is awaited.
            co_return PushDestination::origin();
        };
    });
    auto open = openPullRequest(7, "feature", "main");
    // A successful push turns the checks of this open pull request to PENDING, so an unchanged
    // FAILURE shows that the failed push left them alone.
    open.checks = "FAILURE";
    model->setSummaries({open});
    EXPECT_FALSE(await(model->push()));
    EXPECT_EQ(rig.messages(), (Names{"error: widgets: `feature`: the remote rejected the lease"}));
    EXPECT_EQ(model->summaries().front().checks, "FAILURE");
    EXPECT_EQ(model->pushedTip(), std::nullopt);
    EXPECT_EQ(model->finished(), std::nullopt);
    // No late reload is left waiting after a failure.
    EXPECT_EQ(rig.sleeps.heldCount(), 0u);
    EXPECT_FALSE(model->isBranchActionRunning());
}

} // namespace
} // namespace corvanta::testing
