/*
 * Checks how the pull-request tab's model handles a stack of branches that build on each other.
 * Some tests load the stack from real git worktrees through the rig; others write the state
 * straight in with `modifyStacking` or replace the `facts` read, to fix an exact situation or
 * timing. A load fills the stack state and settles which branch is listed, and that choice is also
 * kept in the defaults per worktree, so tests compare both places. The queries about range,
 * parent, readiness, restacking and pushing are then asked of that state together with the pull
 * requests in the store.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaDomain/Repositories/StackSelection.h"
#include "PRFeatureTests/Support/PullRequestsStackRig.h"
#include "TestSupport/Eventually.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Names = std::vector<std::string>;

// Gives both sides of a comparison the same optional type, so a missing value shows up as an
// ordinary mismatch and nothing has to be dereferenced.
std::optional<std::string> text(const char* value) {
    return std::optional<std::string>(value);
}

// The listed branch of the tab is `selected`, so every query below reads the stack's own choice.
void place(PullRequestsModel& model, BranchStack stack, Names unpushed, std::optional<std::string> listed) {
    // Skips `loadStack`, so nothing is read from git and no choice is written to the defaults.
    // Fields not named here, such as `needsRestack` and `unsignedBranches`, keep the values they
    // had.
    model.modifyStacking([&](StackWork& work) {
        work.stack = std::move(stack);
        work.unpushedBranches = std::move(unpushed);
        // Reads the member, since `unpushed` has already been moved from at this point.
        work.needsPush = !work.unpushedBranches.empty();
        work.selected = std::move(listed);
    });
}

// Works on its own copy, so a fixture such as `b` can appear plain in a listing and ready among
// the summaries of the same row.
PullRequestSummary ready(PullRequestSummary summary) {
    summary.mergeable = "MERGEABLE";
    summary.checks = "SUCCESS";
    summary.reviewDecision = "APPROVED";
    return summary;
}

TEST(PullRequestsStack, AThreeBranchStackIsReadThroughTheServicesAndItsChoiceRemembered) {
    PullRequestsStackRig rig;
    // Each `stackBranch` builds on the branch before it and leaves the new one checked out, so the
    // stack runs from feature at the bottom to feature-3 at the top.
    rig.commit(rig.worktree, "feature");
    rig.stackBranch("feature-2");
    rig.stackBranch("feature-3");

    auto model = rig.tab();
    await(model->loadStack());
    const auto& work = model->stacking();
    EXPECT_EQ(work.stack.branches, (Names{"feature", "feature-2", "feature-3"}));
    EXPECT_EQ(work.stack.checkedOut, "feature-3");
    EXPECT_FALSE(work.needsRestack);
    EXPECT_TRUE(work.needsPush);
    EXPECT_EQ(work.unpushedBranches, (Names{"feature", "feature-2", "feature-3"}));
    // Signing is required unless switched off, and nothing here is signed.
    EXPECT_EQ(work.unsignedBranches, (Names{"feature", "feature-2", "feature-3"}));
    // No pull request anywhere: the bottom branch is the one to open first.
    EXPECT_EQ(work.selected, text("feature"));
    EXPECT_EQ(model->listedBranch(), text("feature"));
    // The bottom branch has no parent in the stack, so its range starts at origin/HEAD. For
    // feature-2 below, the range starts at feature, which leaves out commits that belong to the
    // lower branch.
    EXPECT_EQ(model->listedRange(), text("origin/HEAD..feature"));
    EXPECT_EQ(StackSelection::branch(*rig.defaults, rig.worktree), text("feature"));

    // Showing a branch also stores it as the choice. A fresh choice would be feature, as the first
    // load proved, so finding feature-2 after the restart can come only from the stored value.
    model->show("feature-2");
    EXPECT_EQ(model->listedRange(), text("feature..feature-2"));
    EXPECT_EQ(model->unpushedBelow(), text("feature"));

    // A restart: the new tab lists the remembered branch.
    model.reset();
    auto restarted = rig.tab();
    EXPECT_EQ(restarted->listedBranch(), text("feature-3")); // until the stack is loaded
    await(restarted->loadStack());
    EXPECT_EQ(restarted->listedBranch(), text("feature-2"));

    // Gone from the stack: the remembered branch is dropped for the lowest one to open.
    rig.gitIn(rig.worktree, {"branch", "-D", "feature-2"});
    // Git will not delete a checked-out branch, but feature-3 is the one checked out here. The
    // deleted branch's commits are still part of feature-3's history, so feature-3 stays in the
    // stack, now directly above feature.
    auto afterDeletion = rig.tab();
    await(afterDeletion->loadStack());
    EXPECT_EQ(afterDeletion->stacking().stack.branches, (Names{"feature", "feature-3"}));
    EXPECT_EQ(afterDeletion->listedBranch(), text("feature"));
    // The load overwrites the stored choice as well, so feature-2 would not come back even if a
    // branch of that name were created again.
    EXPECT_EQ(StackSelection::branch(*rig.defaults, rig.worktree), text("feature"));
}

TEST(PullRequestsStack, TheStackOperationsReachTheSessionService) {
    PullRequestsStackRig rig;
    // With signing required, unsigned commits alone are a reason to restack. Switching it off
    // leaves the amended bottom branch as the one reason here.
    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    rig.commit(rig.worktree, "feature");
    rig.commit(rig.worktree, "feature");
    rig.stackBranch("feature-2");
    auto model = rig.tab();
    auto worktree = rig.item().worktree;

    // The bottom branch rewritten: the branch above it is moved onto it.
    rig.gitIn(rig.worktree, {"checkout", "-q", "feature"});
    // Amending replaces the tip commit of feature with a new one, while feature-2 still sits on
    // the old one.
    rig.gitIn(rig.worktree, {"commit", "-q", "--amend", "-m", "Reworded"});
    rig.gitIn(rig.worktree, {"checkout", "-q", "feature-2"});
    // The answer names the branches that were moved. The bottom one stays where it is and is not
    // in the list.
    EXPECT_EQ(await(model->stacking().restack(worktree, {})), (Names{"feature-2"}));
    // One step below the tip of feature-2 must be the reworded commit itself. Had the old tip of
    // feature been replayed along with the branch's own commit, the two would not match.
    EXPECT_EQ(rig.sandbox.head(rig.worktree, "feature-2~1"), rig.sandbox.head(rig.worktree, "feature"));

    // Bottom first: feature has to come before feature-2 in the answer. The next check compares
    // commits in the origin repository, so a list of names without a real push would not pass.
    EXPECT_EQ(await(model->stacking().push(worktree)), (Names{"feature", "feature-2"}));
    EXPECT_EQ(rig.sandbox.head(rig.origin, "feature-2"), rig.sandbox.head(rig.worktree, "feature-2"));

    // A refusal reaches the caller as the service gave it.
    writeFile(rig.worktree + "/unsaved.txt", "work in progress\n");
    // An untracked file is enough to count as a change in the worktree, and the restack has to
    // refuse because of it.
    try {
        await(model->stacking().restack(worktree, {}));
        // Reached when no exception was thrown. It records a failure, as the catch block alone
        // would let a silent success pass.
        ADD_FAILURE() << "a dirty worktree was restacked";
    } catch (const std::exception& error) {
        // Looks for the sentence anywhere in the message, so text around it is allowed. The full
        // message is printed if the sentence is absent.
        EXPECT_NE(std::string(error.what()).find("Commit or discard the worktree's changes first"),
                  std::string::npos)
            << error.what();
    }
}

TEST(PullRequestsStack, TheChoiceFallsToTheCheckedOutBranchAndIsForgottenWhenNothingFits) {
    PullRequestsStackRig rig;
    auto model = rig.tab();
    // Each load takes the first entry and removes it. An answer must be queued before every
    // `loadStack`, because `front()` on an empty vector is undefined.
    std::vector<StackFacts> answers;
    model->modifyStacking([&](StackWork& work) {
        // This lambda is itself a coroutine, so its capture lives in the closure and not in the
        // coroutine frame. The closure and `answers` must both outlive a running read.
        work.facts = [&answers](Worktree) -> QCoro::Task<StackFacts> {
            auto answer = answers.front();
            answers.erase(answers.begin());
            co_return answer;
        };
    });

    // Every branch has its pull request: the checked-out one is listed.
    rig.storeListing("A", {openPullRequest(1, "A", "main")});
    rig.storeListing("B", {openPullRequest(2, "B", "A")});
    // A and B both have an open pull request, so no branch is left to open and the choice falls to
    // B, the checked-out one.
    answers.push_back(StackFacts{BranchStack{"main", {"A", "B"}, "B", std::nullopt}, {}, {}, {}});
    await(model->loadStack());
    EXPECT_EQ(model->stacking().selected, text("B"));
    EXPECT_EQ(StackSelection::branch(*rig.defaults, rig.worktree), text("B"));

    // A stack that holds no candidate lists nothing and forgets the remembered branch.
    answers.push_back(StackFacts{BranchStack{"main", {}, "", std::nullopt}, {}, {}, {}});
    await(model->loadStack());
    EXPECT_EQ(model->stacking().selected, std::nullopt);
    // B was stored by the load before, so an empty result here means the entry was removed, not
    // merely left unwritten.
    EXPECT_EQ(StackSelection::branch(*rig.defaults, rig.worktree), std::nullopt);
}

// Table test: each row fills the store, places a stack and a listed branch, and then compares six
// queries with the expected values.
TEST(PullRequestsStack, WhatTheListedBranchCanDoFollowsTheStackAndTheStoredPullRequests) {
    struct Listing {
        std::string branch;
        std::vector<PullRequestSummary> pullRequests;
    };
    struct Case {
        const char* name;
        BranchStack stack;
        Names unpushed;
        std::vector<Listing> listings;
        std::vector<PullRequestSummary> summaries; // full summaries in the store
        std::optional<std::string> listed;
        // Expected answers of `listedParent`, `listedRange` and `unpushedBelow`. Despite its name,
        // the last also reports a pushed branch that has no open pull request: with just B and C
        // unpushed and B listed, it still gives A.
        std::optional<std::string> parent, range, below;
        // Just the branches named in a row are checked. A branch left out of the map is not
        // expected to be false.
        std::map<std::string, bool> canList;
        bool belowReady, linked;
    };
    // The fields are the base, the branches from bottom to top, the checked-out branch and a
    // reason why stacking is blocked, if there is one.
    const BranchStack abc{"main", {"A", "B", "C"}, "C", std::nullopt};
    const auto a = openPullRequest(1, "A", "main");
    const auto b = openPullRequest(2, "B", "A");
    const auto c = openPullRequest(3, "C", "B");
    // Same head as `b` but based on main, which breaks the link from B to A. The stack then no
    // longer counts as linked, though it can still be ready below.
    const auto bOnMain = openPullRequest(4, "B", "main");
    const auto aClosed = openPullRequest(5, "A", "main", "CLOSED");
    // In these rows a branch can be listed when it is outside the stack, has an open pull request
    // of its own, or has an open one on each branch below it. With A closed and B open, B passes
    // by its own and C fails because of A. Readiness looks at the branches below the listed one
    // and at their full summaries: nothing below gives true, while a plain `b` under C gives
    // false. Linking needs an open pull request on each branch, based on the one beneath it.
    const std::vector<Case> cases{
        {"a lone branch",
         {"main", {"feature"}, "feature", std::nullopt},
         {"feature"},
         {},
         {},
         "feature",
         std::nullopt,
         "origin/HEAD..feature",
         std::nullopt,
         {{"feature", true}, {"elsewhere", true}},
         true,
         false},
        {"a lone branch with its pull request",
         {"main", {"feature"}, "feature", std::nullopt},
         {},
         {{"feature", {openPullRequest(9, "feature", "main")}}},
         {},
         "feature",
         std::nullopt,
         "origin/HEAD..feature",
         std::nullopt,
         {{"feature", true}},
         true,
         true},
        {"the bottom of an unpushed stack",
         abc,
         {"A", "B", "C"},
         {},
         {},
         "A",
         std::nullopt,
         "origin/HEAD..A",
         std::nullopt,
         {{"A", true}, {"B", false}, {"C", false}, {"D", true}},
         true,
         false},
        {"the middle above an unpushed bottom",
         abc,
         {"A", "B", "C"},
         {},
         {},
         "B",
         "A",
         "A..B",
         "A",
         {{"A", true}, {"B", false}},
         false,
         false},
        {"the middle above a pushed bottom without a pull request",
         abc,
         {"B", "C"},
         {},
         {},
         "B",
         "A",
         "A..B",
         "A",
         {{"B", false}},
         false,
         false},
        {"the top over two open, ready pull requests",
         abc,
         {"C"},
         {{"A", {a}}, {"B", {b}}},
         {ready(a), ready(b)},
         "C",
         "B",
         "B..C",
         std::nullopt,
         {{"A", true}, {"B", true}, {"C", true}},
         true,
         false},
        {"the top with the whole stack linked",
         abc,
         {},
         {{"A", {a}}, {"B", {b}}, {"C", {c}}},
         {ready(a), b},
         "C",
         "B",
         "B..C",
         std::nullopt,
         {{"C", true}},
         false,
         true},
        {"a middle pull request onto the default branch",
         abc,
         {},
         {{"A", {a}}, {"B", {bOnMain}}, {"C", {c}}},
         {ready(a), ready(bOnMain)},
         "C",
         "B",
         "B..C",
         std::nullopt,
         {{"C", true}},
         true,
         false},
        {"a closed pull request below",
         abc,
         {},
         {{"A", {aClosed}}, {"B", {b}}},
         {},
         "C",
         "B",
         "B..C",
         "A",
         {{"B", true}, {"C", false}},
         false,
         false},
        {"a branch with its own pull request above an unpushed one",
         abc,
         {"A"},
         {{"B", {b}}},
         {},
         "B",
         "A",
         "A..B",
         "A",
         {{"B", true}, {"C", false}},
         false,
         false},
        {"a stack without a base",
         {std::nullopt, {"A", "B"}, "B", std::nullopt},
         {},
         {},
         {},
         "A",
         std::nullopt,
         "origin/HEAD..A",
         std::nullopt,
         {{"A", true}},
         true,
         false},
        {"a branch outside the stack",
         abc,
         {},
         {{"A", {a}}},
         {},
         "elsewhere",
         std::nullopt,
         "origin/HEAD..elsewhere",
         std::nullopt,
         {{"elsewhere", true}},
         false,
         false},
        {"no branch at all",
         abc,
         {},
         {},
         {},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {},
         false,
         false},
    };
    PullRequestsStackRig rig;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // All rows share one store, so the record is emptied first. Otherwise listings and
        // summaries of an earlier row would answer for A, B and C in the next.
        rig.store.updatePersisting([](AppMetadata& record) { record = AppMetadata{}; });
        // Without a branch the tab lists nothing.
        auto model = test.listed ? rig.tab() : rig.modelFor(std::nullopt, std::nullopt, "main");
        for (const auto& listing : test.listings)
            rig.storeListing(listing.branch, listing.pullRequests);
        // Full summaries are kept apart from the listings. A row can therefore have open pull
        // requests whose readiness is unknown or incomplete.
        for (const auto& summary : test.summaries)
            model->pullRequests().rememberSummary(rig.repository.path, summary);
        // Placing the state keeps `listed` as the row gives it, even where a load might choose
        // another branch, such as C above a closed A.
        place(*model, test.stack, test.unpushed, test.listed);

        EXPECT_EQ(model->listedParent(), test.parent);
        EXPECT_EQ(model->listedRange(), test.range);
        EXPECT_EQ(model->unpushedBelow(), test.below);
        for (const auto& [branch, expected] : test.canList)
            EXPECT_EQ(model->canList(branch), expected) << branch;
        EXPECT_EQ(model->isStackBelowReady(), test.belowReady);
        EXPECT_EQ(model->isStackLinked(), test.linked);
    }
}

TEST(PullRequestsStack, RestackAndPushOfTheStackAnswerWhyNot) {
    // A worktree that has a branch of the stack checked out, with the agent session and changes
    // that could stand in the way of rebasing that branch.
    struct Holder {
        std::string branch;
        std::optional<SessionStatus> session; // none: no agent
        // Empty while a session is running means the agent has not reported yet, and that counts
        // as busy.
        std::optional<AgentActivity> activity;
        bool isDirty;
        // Gives the item the tab's own path. Neither a working agent nor unsaved changes there are
        // reported by `restackBlocker`.
        bool isTheTab = false;
    };
    struct Case {
        const char* name;
        bool needsRestack, needsPush;
        Names unsignedBranches;
        std::vector<Holder> holders;
        // Input placed into the stack, in contrast to `blocker`, the answer expected from
        // `restackBlocker`. A row that sets this one still expects no `blocker`, yet both
        // operations are refused.
        std::optional<std::string> stackingBlocker;
        bool branchActionRunning;
        std::optional<std::string> blocker;
        bool canRestack, canPushStack;
        std::string help;
    };
    const std::string busyB = "`B`'s agent is busy; rebase once it is idle or done";
    const std::string dirtyB = "Commit or discard the changes in `B`'s worktree first";
    const std::string pushAll = "Push every branch of the stack, bottom first";
    const std::string allPushed = "Every branch of the stack is already pushed";
    // Restacking is offered for a stack out of order or for unsigned branches, and pushing when
    // something is unpushed and no restack or signing has to come first. A busy agent is named
    // before unsaved changes. A worktree that blocks restacking does not stop a push when no
    // restack is due. The help text says all is pushed before it mentions signing, and for
    // unsigned B and C it names B, the first. A running branch action disables both operations but
    // leaves the help text alone.
    const std::vector<Case> cases{
        {"nothing to do", false, false, {}, {}, std::nullopt, false, std::nullopt, false, false, allPushed},
        {"only a push", false, true, {}, {}, std::nullopt, false, std::nullopt, false, true, pushAll},
        {"a restack and a push", true, true, {}, {}, std::nullopt, false, std::nullopt, true, true, pushAll},
        {"only signing, with a branch unpushed",
         false,
         true,
         {"B", "C"},
         {},
         std::nullopt,
         false,
         std::nullopt,
         true,
         false,
         "B's tip commit is not GPG signed; Rebase signs the stack before pushing"},
        {"only signing, everything pushed",
         false,
         false,
         {"B"},
         {},
         std::nullopt,
         false,
         std::nullopt,
         true,
         false,
         allPushed},
        {"a working agent in a dirty worktree",
         true,
         true,
         {},
         {{"B", SessionStatus::running, AgentActivity::working, true}},
         std::nullopt,
         false,
         busyB,
         false,
         false,
         busyB},
        {"an agent that has not reported",
         true,
         true,
         {},
         {{"B", SessionStatus::running, std::nullopt, false}},
         std::nullopt,
         false,
         busyB,
         false,
         false,
         busyB},
        {"an idle agent in a dirty worktree",
         true,
         true,
         {},
         {{"B", SessionStatus::running, AgentActivity::idle, true}},
         std::nullopt,
         false,
         dirtyB,
         false,
         false,
         dirtyB},
        {"a dirty worktree while only a push is due",
         false,
         true,
         {},
         {{"B", std::nullopt, std::nullopt, true}},
         std::nullopt,
         false,
         dirtyB,
         false,
         true,
         pushAll},
        {"a finished session and a done agent",
         true,
         false,
         {},
         {{"A", SessionStatus::finished, AgentActivity::working, false},
          {"B", SessionStatus::running, AgentActivity::done, false}},
         std::nullopt,
         false,
         std::nullopt,
         true,
         false,
         allPushed},
        {"the tab's own worktree",
         true,
         true,
         {},
         {{"C", SessionStatus::running, AgentActivity::working, true, true}},
         std::nullopt,
         false,
         std::nullopt,
         true,
         true,
         pushAll},
        {"a stacking blocker",
         true,
         true,
         {},
         {},
         "Two branches share a tip",
         false,
         std::nullopt,
         false,
         false,
         "Two branches share a tip"},
        {"a branch action running",
         true,
         true,
         {},
         {},
         std::nullopt,
         true,
         std::nullopt,
         false,
         false,
         pushAll},
    };
    PullRequestsStackRig rig;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<WorktreeItem> items{rig.item()};
        for (const auto& holder : test.holders) {
            WorktreeItem item;
            // The path decides whose worktree this is. The folder for another branch is not
            // created here, since the model is given the dirty flag with the item.
            item.worktree =
                Worktree{rig.repository.name, rig.repository.path, holder.branch,
                         holder.isTheTab ? rig.worktree : rig.sandbox / ("tree-" + holder.branch)};
            if (holder.session)
                item.session = AgentSession{"s-" + holder.branch, AgentKind::claudeCode, *holder.session,
                                            std::nullopt,         holder.activity,       std::nullopt};
            item.isDirty = holder.isDirty;
            items.push_back(item);
        }
        auto model = rig.modelFor("C", rig.worktree, "main", items);
        // `unpushedBranches` is not set, so the push answers expected below rest on the
        // `needsPush` flag.
        model->modifyStacking([&](StackWork& work) {
            work.stack = BranchStack{"main", {"A", "B", "C"}, "C", test.stackingBlocker};
            work.needsRestack = test.needsRestack;
            work.needsPush = test.needsPush;
            work.unsignedBranches = test.unsignedBranches;
        });
        model->setIsBranchActionRunning(test.branchActionRunning);

        EXPECT_EQ(model->restackBlocker(), test.blocker);
        EXPECT_EQ(model->canRestack(), test.canRestack);
        EXPECT_EQ(model->canPushStack(), test.canPushStack);
        EXPECT_EQ(model->pushStackHelp(), test.help);
    }
}

TEST(PullRequestsStack, ShowingABranchListsItWithoutWritingAnyDraft) {
    PullRequestsStackRig rig;
    auto model = rig.tab();
    place(*model, BranchStack{"main", {"A", "B"}, "B", std::nullopt}, {}, "A");
    model->setOriginalTemplate("## Why\n");
    model->setPrTitle("Typed for A");
    model->setPrTemplate("## Why\nBecause\n");
    // Finish the pending draft writes before reading the store, or the typed text might not be
    // there yet.
    rig.drafts->finish();
    auto drafts = rig.store.load().pullRequestDrafts;
    // Three edits make one draft, the one for A. This stops the test otherwise, because
    // `drafts.begin()` is dereferenced further down.
    ASSERT_EQ(drafts.size(), 1u);

    // Created after the edits, so their signals are not counted. Showing the branch that is
    // already listed must emit nothing and keep the typed title.
    SignalCounter counter(model.get());
    model->show("A");
    EXPECT_TRUE(counter.counts().empty());
    EXPECT_EQ(model->prTitle(), "Typed for A");

    model->show("B");
    EXPECT_EQ(model->listedBranch(), text("B"));
    EXPECT_EQ(StackSelection::branch(*rig.defaults, rig.worktree), text("B"));
    EXPECT_EQ(model->prTitle(), "");
    EXPECT_EQ(model->prBody(), "");
    // B starts from the original template, not from the version edited for A.
    EXPECT_EQ(model->prTemplate(), "## Why\n");
    EXPECT_FALSE(model->loadingDraft());
    // A's draft stays as typed, and nothing typed for A is stored for another branch.
    rig.drafts->finish();
    auto after = rig.store.load().pullRequestDrafts;
    const auto& [keyOfA, draftOfA] = *drafts.begin();
    // Must hold before `at`, which throws for a missing key.
    ASSERT_TRUE(after.count(keyOfA));
    EXPECT_EQ(after.at(keyOfA), draftOfA);
    // Showing B may or may not leave a draft of its own; both pass as long as A's title is not in
    // it.
    for (const auto& [key, draft] : after) {
        if (key != keyOfA) {
            EXPECT_NE(draft.title, "Typed for A") << key;
        }
    }
}

// Answers `facts` once `gate` is finished: a stack read that is still running.
QCoro::Task<StackFacts> heldFacts(QFuture<void> gate, StackFacts facts) {
    // Both parameters are taken by value, so they live in the coroutine frame and stay valid after
    // the caller has returned.
    co_await gate;
    co_return facts;
}
// A coroutine as well, so that both arms of the conditional in the test below have the same task
// type.
QCoro::Task<StackFacts> readyFacts(StackFacts facts) {
    co_return facts;
}

TEST(PullRequestsStack, OfTwoOverlappingLoadsOnlyTheLaterOneApplies) {
    PullRequestsStackRig rig;
    auto model = rig.tab();
    QPromise<void> gate;
    gate.start();
    // Differs from `late` in its branch names and lists, so a trace of it in the final state would
    // show which load won.
    const StackFacts early{BranchStack{"main", {"X"}, "X", std::nullopt}, {"X"}, {"X"}, {}};
    const StackFacts late{BranchStack{"main", {"A", "B"}, "B", std::nullopt}, {}, {"A", "B"}, {}};
    int reads = 0;
    model->modifyStacking([&](StackWork& work) {
        // Not a coroutine: it picks a helper and hands it copies. The first read gets the held
        // answer, the second the immediate one.
        work.facts = [&reads, &early, &late, future = gate.future()](Worktree) {
            return ++reads == 1 ? heldFacts(future, early) : readyFacts(late);
        };
    });

    // A QCoro task starts running when it is called, so this load has made its read and waits at
    // the gate before the second one begins.
    auto first = model->loadStack();
    await(model->loadStack());
    // The counter goes up once per load: 0 on a new model, 2 after these two, although the first
    // has not finished.
    EXPECT_EQ(model->stacking().stackGeneration, 2);
    gate.finish();
    // Wait for the first load to end completely; otherwise the checks below could run before its
    // outdated answer had a chance to do harm.
    await(std::move(first));

    // The second load made a read of its own instead of sharing the one still running.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(model->stacking().stack, late.stack);
    EXPECT_FALSE(model->stacking().needsRestack);
    EXPECT_EQ(model->stacking().unpushedBranches, late.unpushed);
    EXPECT_EQ(model->stacking().selected, text("A"));
    EXPECT_EQ(StackSelection::branch(*rig.defaults, rig.worktree), text("A"));
}

TEST(PullRequestsStack, AModelWithoutItsWorktreeItemLoadsNoStack) {
    PullRequestsStackRig rig;
    auto model = rig.model(); // no items
    bool read = false;
    model->modifyStacking([&](StackWork& work) {
        work.facts = [&read](Worktree) -> QCoro::Task<StackFacts> {
            read = true;
            co_return StackFacts{};
        };
    });
    await(model->loadStack());
    EXPECT_FALSE(read);
    // The load ends before it is counted, so it cannot outdate another one.
    EXPECT_EQ(model->stacking().stackGeneration, 0);
}

TEST(PullRequestsStack, ThePrefetchReadsTheOtherBranchesAndHoldsTheModelWeakly) {
    PullRequestsRig rig;
    rig.sandbox.git(rig.repository.path, {"remote", "add", "origin", "https://github.com/acme/widgets.git"});
    rig.sandbox.record(rig.repository.path); // as the user recorded it
    // The store reads a branch's pull requests through the REST listing of its head.
    auto listingOf = [](const std::string& branch) {
        // The colon of acme:A is percent-encoded as %3A. The arguments must match the call exactly
        // for the prepared answer to be found.
        return Names{"api", "--include",
                     "repos/acme/widgets/pulls?state=all&per_page=10&head=acme%3A" + branch};
    };
    // An empty JSON array after the response headers. An empty listing is still stored, so
    // `stored` becomes true for a branch without pull requests.
    const std::string noPullRequests = "HTTP/2.0 200 OK\r\n\r\n[]";
    auto release = rig.gh.scratch() / "release";
    // The answer for A is held back until the release file exists, which keeps a read in progress
    // for as long as the test needs.
    rig.gh.answerAfter(release, listingOf("A"), noPullRequests);
    rig.gh.answer(listingOf("B"), noPullRequests);
    auto stored = [&](const std::string& branch) {
        // A separate store object over the same saved data, so the check does not go through the
        // model and still works once the model is gone.
        return PullRequestStore(rig.gh.client(), rig.store)
            .cachedListing(rig.repository.path, GitHubClient::ListScope::branch(branch))
            .has_value();
    };

    auto model = rig.model({});
    place(*model, BranchStack{"main", {"A", "B", "C"}, "C", std::nullopt}, {}, "C");
    // Returns while the reads are still going on, so the test waits for the first gh run before it
    // lets the answer out.
    model->prefetchStack();
    ASSERT_TRUE(eventually([&] { return !rig.ghRuns().empty(); }));
    writeFile(release.string(), "");
    ASSERT_TRUE(processEventsUntil([&] { return stored("B"); }));
    // Bottom to top, the listed branch left out.
    EXPECT_EQ(rig.ghRuns(), (std::vector<Names>{listingOf("A"), listingOf("B")}));

    // Closing the tab while a read runs frees the model at once.
    auto again = rig.gh.scratch() / "again";
    rig.gh.answerAfter(again, listingOf("D"), noPullRequests);
    // D has not been read before and C is the listed branch, so this prefetch has exactly one read
    // to make.
    place(*model, BranchStack{"main", {"D", "C"}, "C", std::nullopt}, {}, "C");
    std::weak_ptr<PullRequestsModel> watched = model;
    model->prefetchStack();
    // The third run, after those for A and B, shows that D's read has started and the model is
    // released in the middle of it.
    ASSERT_TRUE(eventually([&] { return rig.ghRuns().size() == 3; }));
    model.reset();
    // The test held the last strong reference. If the running read kept one too, the model would
    // still be alive here.
    EXPECT_TRUE(watched.expired());
    writeFile(again.string(), "");
    // The read outlives the model: once its answer is let out, the listing of D still reaches the
    // store.
    EXPECT_TRUE(processEventsUntil([&] { return stored("D"); }));
}

} // namespace
} // namespace corvanta::testing
