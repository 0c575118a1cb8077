/*
 * Checks what the tab knows about its branch: the worktree to act in, the tip's signature, whether
 * a push needs a rebase or signing first, and which finished action it names. Most tests build a
 * real git worktree through the rig, open a tab, await refreshWorktreeFacts and read the results
 * from the model. Signing is required by default, so tests that are not about signatures switch it
 * off before refreshing. The later tests cover state that outlives one refresh: a pushed tip,
 * overlapping refreshes, and changes in the item list.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "PRFeatureTests/Support/PullRequestsStackRig.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/ThrowawaySigningKey.h"
#include "TestSupport/ThrowawaySshSigningKey.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Names = std::vector<std::string>;
using TipSignature = PullRequestsModel::TipSignature;
using RebaseNeed = PullRequestsModel::RebaseNeed;

// Gives a literal the optional type that the model returns. The braced branch lists below also
// need it, since all their elements must share one type.
std::optional<std::string> text(const char* value) {
    return std::optional<std::string>(value);
}

// Whether git was asked for a signature status since the runner was last cleared.
bool readSignatures(const PullRequestsRig& rig) {
    // "%G?" is git's format placeholder for the signature status. The search is for a substring
    // because the placeholder can sit inside a longer format argument.
    for (const auto& words : rig.git->gitWords())
        for (const auto& word : words)
            if (word.find("%G?") != std::string::npos)
                return true;
    return false;
}

TEST(PullRequestsBranch, BranchActionsWorkInTheTabsWorktreeNamedByTheListedBranch) {
    PullRequestsStackRig rig;
    auto noItem = rig.model();
    // Without an item of its own the tab has no worktree to offer, whatever branch is named.
    for (auto branch : {std::optional<std::string>(), text("feature"), text("other")})
        EXPECT_EQ(noItem->worktree(branch), std::nullopt);

    auto item = rig.item();
    // A copy that differs just in the host directory flag, so both kinds of item go through the
    // same checks.
    auto host = item;
    host.worktree.isHostDirectory = true;
    for (const auto& tabItem : {item, host}) {
        SCOPED_TRACE(tabItem.worktree.isHostDirectory ? "host directory" : "worktree");
        auto model = rig.modelFor("feature", rig.worktree, "main", {tabItem});
        // No branch, an empty one and the item's own branch: the item's worktree as it is.
        for (auto branch : {std::optional<std::string>(), text(""), text("feature")})
            EXPECT_EQ(model->worktree(branch), tabItem.worktree);
        // Another branch of the stack is worked on in the same directory: the path stays the
        // item's and the branch name changes. The expected value is the same for both items, so a
        // host directory item does not pass its flag on.
        auto other = model->worktree(text("feature-2"));
        ASSERT_TRUE(other);
        EXPECT_EQ(*other,
                  (Worktree{rig.repository.name, rig.repository.path, "feature-2", rig.worktree, false}));
    }
}

// The guard needs three things at once: a known default branch, a listed branch equal to it, and a
// push rule that does not accept default pushes. So "main" on "main" is guarded until the rule
// allows it, and an unknown default or listed branch is not guarded.
TEST(PullRequestsBranch, OnlyTheDefaultBranchIsGuardedAndOnlyUntilItsPushRuleAllowsIt) {
    struct Case {
        std::optional<std::string> defaultBranch, listed;
        bool acceptsDefaultPushes, guarded;
    };
    const std::vector<Case> cases{
        {std::nullopt, "main", false, false}, {"main", "main", false, true},
        {"main", "main", true, false},        {"main", "feature", false, false},
        {"main", std::nullopt, false, false},
    };
    PullRequestsStackRig rig;
    for (const auto& test : cases) {
        auto model = rig.modelFor(test.listed, std::nullopt, test.defaultBranch);
        model->setAcceptsDefaultPushes(test.acceptsDefaultPushes);
        EXPECT_EQ(model->isGuardedDefaultBranch(), test.guarded)
            << test.defaultBranch.value_or("(none)") << " " << test.listed.value_or("(none)");
    }
}

// Runs the same steps for each kind of key; Key has to offer configure(path), which must come
// before the first commit with -S or git has no key to sign with.
template <class Key> void checkTipSignatures(const char* signer) {
    SCOPED_TRACE(signer);
    Key key;
    PullRequestsStackRig rig;
    key.configure(rig.worktree);
    rig.gitIn(rig.worktree, {"commit", "-q", "--allow-empty", "-S", "-m", "Signed"});
    auto model = rig.tab();
    EXPECT_EQ(model->tipSignature(), TipSignature::unread);

    // Signing is required unless switched off.
    await(model->refreshWorktreeFacts(rig.item().worktree));
    EXPECT_EQ(model->tipSignature(), TipSignature::signed_);

    // The flag overrides any signing that the key's configuration switched on, so this tip is
    // certain to be unsigned.
    rig.gitIn(rig.worktree, {"commit", "-q", "--allow-empty", "--no-gpg-sign", "-m", "Plain"});
    await(model->refreshWorktreeFacts(rig.item().worktree));
    EXPECT_EQ(model->tipSignature(), TipSignature::unsigned_);

    // Not required: the tip counts as signed without asking git.
    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    // Drops the commands of the two earlier refreshes, which did read signatures and would make
    // the check below fail.
    rig.git->clear();
    await(model->refreshWorktreeFacts(rig.item().worktree));
    EXPECT_EQ(model->tipSignature(), TipSignature::signed_);
    EXPECT_FALSE(readSignatures(rig));
    // Shows that the runner did record commands, so the missing signature read is not just an
    // empty log.
    EXPECT_FALSE(rig.git->gitWords().empty());
}

TEST(PullRequestsBranch, TheTipReadsSignedOnlyWithAGoodSignatureWhileSigningIsRequired) {
    checkTipSignatures<ThrowawaySigningKey>("gpg");
    checkTipSignatures<ThrowawaySshSigningKey>("ssh");
}

// The worktree has the signed feature-2 checked out while the tab lists the unsigned feature below
// it. Reading the checked-out commit instead of the listed branch would give the wrong signature
// in the first half.
TEST(PullRequestsBranch, TheFactsOfAListedStackBranchAreReadFromThatBranch) {
    ThrowawaySshSigningKey key;
    PullRequestsStackRig rig;
    key.configure(rig.worktree);
    auto bottomTip = rig.commit(rig.worktree, "feature");
    rig.gitIn(rig.worktree, {"checkout", "-q", "-b", "feature-2"});
    rig.gitIn(rig.worktree, {"commit", "-q", "--allow-empty", "-S", "-m", "Signed"});
    auto model = rig.tab();
    // Names the current tip of feature, so the refresh finds it unchanged and keeps it.
    const PullRequestsModel::PushedTip pushed{"feature", bottomTip};
    model->setPushedTip(pushed);

    // Nothing is opened yet: the bottom branch is listed, and its unsigned tip is what counts.
    await(model->refreshWorktreeFacts(rig.item().worktree));
    EXPECT_EQ(model->listedBranch(), text("feature"));
    EXPECT_EQ(model->tipSignature(), TipSignature::unsigned_);
    EXPECT_EQ(model->pushedTip(), pushed);

    model->show("feature-2");
    await(model->refreshWorktreeFacts(rig.item().worktree));
    EXPECT_EQ(model->tipSignature(), TipSignature::signed_);
    EXPECT_EQ(model->pushedTip(), pushed); // pushed for another branch
}

// Behind origin and unsigned are independent facts, and the four rows cover their combinations. No
// signing key is set up here, so the tip is unsigned throughout and matters just while signing is
// required.
TEST(PullRequestsBranch, TheRebaseNeedNamesWhatAPushWaitsFor) {
    struct Case {
        const char* name;
        bool behindOrigin, signingRequired;
        RebaseNeed need;
    };
    // In this order: origin moves on once, after the cases that are up to date.
    const std::vector<Case> cases{
        {"up to date, signing off", false, false, RebaseNeed::nothing},
        {"an unsigned tip", false, true, RebaseNeed::sign},
        {"behind origin", true, false, RebaseNeed::rebase},
        {"behind origin with an unsigned tip", true, true, RebaseNeed::rebaseAndSign},
    };
    PullRequestsStackRig rig;
    rig.commit(rig.worktree, "feature");
    // Turns true once, at the third row, and stays true, since origin's main is not moved back. A
    // row expecting an up-to-date branch therefore cannot follow one that is behind.
    bool behind = false;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.behindOrigin && !behind) {
            // The new commit goes to main from the repository's own directory and is pushed, which
            // leaves the worktree's branch one commit behind origin.
            rig.commit(rig.repository.path, "main");
            rig.gitIn(rig.repository.path, {"push", "-q", "origin", "main"});
            behind = true;
        }
        rig.defaults->set(AppSettings::requireSignedCommitsKey, test.signingRequired);
        auto model = rig.tab();
        await(model->refreshWorktreeFacts(rig.item().worktree));
        EXPECT_EQ(model->rebaseNeed(), test.need);
    }
}

TEST(PullRequestsBranch, TheRefreshReadsTheTemplateLabelsAndCurrentBranchKeepingWhatWasTyped) {
    PullRequestsStackRig rig;
    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    rig.gh.answer({"label", "list", "--json", "name", "--limit", "200", "--jq", ".[].name"}, "bug\nwip\n");
    auto model = rig.tab();
    int labelReads = 0;
    // Wraps the real operation to count its calls. The capture copies the old function before the
    // assignment replaces it; capturing by reference would make the wrapper call itself.
    model->modifyOperations([&](PullRequestsOperations& operations) {
        operations.fetchLabels = [&labelReads, bound = operations.fetchLabels] {
            ++labelReads;
            return bound();
        };
    });
    writeFile(rig.worktree + "/PULL_REQUEST_TEMPLATE.md", "## Why\n");

    await(model->refreshWorktreeFacts(rig.item().worktree));
    EXPECT_TRUE(model->hasTemplate());
    EXPECT_EQ(model->originalTemplate(), "## Why\n");
    EXPECT_EQ(model->prTemplate(), "## Why\n");
    EXPECT_EQ(model->availableLabels(), (Names{"bug", "wip"}));
    EXPECT_EQ(model->currentBranch(), text("feature"));
    EXPECT_EQ(labelReads, 1);

    // What the user typed into the template stays; loaded labels are not read again.
    model->setPrTemplate("## Why\nBecause\n");
    // The next refresh finds no template and a different branch. The original text becomes empty,
    // while the edited text survives because it no longer equals what was loaded.
    std::filesystem::remove(rig.worktree + "/PULL_REQUEST_TEMPLATE.md");
    rig.gitIn(rig.worktree, {"checkout", "-q", "-b", "renamed"});
    await(model->refreshWorktreeFacts(rig.item().worktree));
    EXPECT_FALSE(model->hasTemplate());
    EXPECT_EQ(model->originalTemplate(), "");
    EXPECT_EQ(model->prTemplate(), "## Why\nBecause\n");
    EXPECT_EQ(labelReads, 1);
    EXPECT_EQ(model->currentBranch(), text("renamed"));
}

// The tip is dropped when three things hold: it was pushed for the listed branch, a commit was
// read, and that commit differs. A failed read proves nothing, so the tip is kept.
TEST(PullRequestsBranch, APushedTipIsForgottenOnlyWhenTheListedBranchMovedOn) {
    const std::string pushed = "1111111111111111111111111111111111111111";
    const std::string moved = "2222222222222222222222222222222222222222";
    struct Case {
        const char* name;
        std::string pushedBranch;
        std::optional<std::string> tipRead;
        bool kept;
    };
    const std::vector<Case> cases{
        {"the pushed commit", "feature", pushed, true},
        {"another commit", "feature", moved, false},
        {"no tip read", "feature", std::nullopt, true},
        {"another branch pushed", "elsewhere", moved, true},
    };
    PullRequestsStackRig rig;
    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = rig.tab();
        // Replaces the git read so each row chooses the commit, including no commit at all.
        model->modifyOperations([&](PullRequestsOperations& operations) {
            // The tip is captured by value, but a coroutine lambda reads its captures from the
            // closure object, so that object has to exist while the body runs.
            operations.fetchTipCommit =
                [tip = test.tipRead](Worktree) -> QCoro::Task<std::optional<std::string>> { co_return tip; };
        });
        const PullRequestsModel::PushedTip tip{test.pushedBranch, pushed};
        model->setPushedTip(tip);
        await(model->refreshWorktreeFacts(rig.item().worktree));
        EXPECT_EQ(model->pushedTip(), test.kept ? std::optional(tip) : std::nullopt);
    }
}

// The first refresh is held at its label read while a second one runs to the end; its late results
// must then change nothing.
TEST(PullRequestsBranch, OfTwoOverlappingRefreshesOnlyTheLaterOneApplies) {
    PullRequestsStackRig rig;
    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    const std::vector<std::string> labelList{"label",   "list", "--json", "name",
                                             "--limit", "200",  "--jq",   ".[].name"};
    // gh holds back the label reply until this file exists, which lets the test decide when the
    // first refresh goes on.
    auto release = rig.gh.scratch() / "release";
    rig.gh.answerAfter(release, labelList, "stale\n");
    auto model = rig.tab();

    // The first refresh reads no template, then waits for the labels.
    auto first = model->refreshWorktreeFacts(rig.item().worktree);
    // Waiting for the label run to be recorded makes sure the first refresh is past the template
    // step before the file is written. Otherwise it could read the new template itself.
    ASSERT_TRUE(processEventsUntil([&] {
        auto runs = rig.ghRuns();
        return std::find(runs.begin(), runs.end(), labelList) != runs.end();
    }));

    writeFile(rig.worktree + "/PULL_REQUEST_TEMPLATE.md", "## Later\n");
    // Labels that are already loaded are not fetched again. Without this line the second refresh
    // would ask gh too and wait for a release that comes after it.
    model->setAvailableLabels({"fresh"});
    await(model->refreshWorktreeFacts(rig.item().worktree));
    // Each refresh takes a new generation as it starts, so two calls give 2 and the first can tell
    // that it is outdated.
    EXPECT_EQ(model->stacking().factsGeneration, 2);
    EXPECT_EQ(model->originalTemplate(), "## Later\n");

    writeFile(release.string(), "");
    await(std::move(first));
    // "stale" has arrived by now but was discarded, and the empty template found by the first
    // refresh did not overwrite the later one.
    EXPECT_EQ(model->availableLabels(), (Names{"fresh"}));
    EXPECT_TRUE(model->hasTemplate());
    EXPECT_EQ(model->originalTemplate(), "## Later\n");
    EXPECT_EQ(model->prTemplate(), "## Later\n");
}

TEST(PullRequestsBranch, OnlyAChangeOfTheTabsOwnItemMakesItsFactsStale) {
    struct Case {
        const char* name;
        std::function<void(std::vector<WorktreeItem>&)> change;
        bool stale;
    };
    // Each change edits the list the model starts from, not the one it is given later. "A commit
    // ahead" therefore means going from 1 to 0, and the last row starts without the tab's own row.
    const std::vector<Case> cases{
        {"an equal list", [](std::vector<WorktreeItem>&) {}, false},
        {"another row changed", [](std::vector<WorktreeItem>& items) { items[1].isDirty = true; }, false},
        {"the row's upstream count read the same",
         [](std::vector<WorktreeItem>& items) { items[0].behindDefault = 4; }, false},
        {"a commit ahead of upstream", [](std::vector<WorktreeItem>& items) { items[0].aheadOfUpstream = 1; },
         true},
        {"an upstream count read for the first time",
         [](std::vector<WorktreeItem>& items) { items[0].aheadOfUpstream.reset(); }, true},
        {"dirty", [](std::vector<WorktreeItem>& items) { items[0].isDirty = true; }, true},
        {"the row new to the list", [](std::vector<WorktreeItem>& items) { items.erase(items.begin()); },
         true},
    };
    PullRequestsStackRig rig;
    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    WorktreeItem other;
    other.worktree = Worktree{rig.repository.name, rig.repository.path, "main", rig.repository.path};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto own = rig.item();
        // An explicit 0 makes the reset row a change from unknown to known, which has to count
        // even though the branch is not ahead.
        own.aheadOfUpstream = 0;
        std::vector<WorktreeItem> items{own, other};
        auto previous = items;
        test.change(previous);
        auto model = rig.modelFor("feature", rig.worktree, "main", previous);
        // A known value to lose: a stale item puts it back to unread, an unaffected one leaves it
        // signed.
        model->setTipSignature(TipSignature::signed_);

        model->setItems(items);
        // A refresh starts at once: its first step loads the stack.
        EXPECT_EQ(model->stacking().stackGeneration, test.stale ? 1 : 0);
        EXPECT_EQ(model->tipSignature() == TipSignature::unread, test.stale);
        // Lets a started refresh reach its signature step before the model goes away, and shows
        // that the fact is filled in again. For rows that are not stale it holds at once.
        ASSERT_TRUE(processEventsUntil([&] { return model->tipSignature() != TipSignature::unread; }));
    }

    // Without its own row the tab has no facts to verify.
    auto rowless = rig.modelFor("feature", rig.worktree, "main", {other});
    // First an equal list, then an empty one: neither holds the tab's own row, so no refresh
    // starts.
    rowless->setItems({other});
    rowless->setItems({});
    EXPECT_EQ(rowless->stacking().stackGeneration, 0);
    EXPECT_EQ(rowless->tipSignature(), TipSignature::unread);
}

TEST(PullRequestsBranch, TheDoneTitlesNameTheLastFinishedActionOfTheListedBranch) {
    using Outcomes = std::set<BranchOutcome>;
    struct Case {
        Outcomes outcomes;
        std::string branch;
        std::optional<std::string> rebaseTitle, pushTitle;
    };
    // Rebased takes precedence over Signed when both finished, and the push title is decided
    // separately. The last row belongs to feature-2 while feature is listed, so it yields no title
    // at all.
    const std::vector<Case> cases{
        {{BranchOutcome::rebased}, "feature", "Rebased", std::nullopt},
        {{BranchOutcome::signed_}, "feature", "Signed", std::nullopt},
        {{BranchOutcome::rebased, BranchOutcome::signed_}, "feature", "Rebased", std::nullopt},
        {{BranchOutcome::pushed}, "feature", std::nullopt, "Pushed"},
        {{BranchOutcome::signed_, BranchOutcome::pushed}, "feature", "Signed", "Pushed"},
        {{BranchOutcome::rebased, BranchOutcome::pushed}, "feature-2", std::nullopt, std::nullopt},
    };
    PullRequestsStackRig rig;
    auto model = rig.tab();
    EXPECT_EQ(model->rebaseDoneTitle(), std::nullopt);
    EXPECT_EQ(model->pushDoneTitle(), std::nullopt);
    for (const auto& test : cases) {
        model->setFinished(PullRequestsModel::Finished{test.outcomes, test.branch});
        EXPECT_EQ(model->rebaseDoneTitle(), test.rebaseTitle) << test.branch;
        EXPECT_EQ(model->pushDoneTitle(), test.pushTitle) << test.branch;
    }

    // A finished action replaces the record and clears an earlier refusal's status line.
    model->setStatus("The tip commit is not GPG signed");
    model->recordFinished(BranchOutcome::pushed, "feature");
    // The loop left a record of rebased and pushed for feature-2; equality shows that nothing of
    // it was merged in.
    EXPECT_EQ(model->finished(), (PullRequestsModel::Finished{{BranchOutcome::pushed}, "feature"}));
    EXPECT_EQ(model->status(), std::nullopt);
    EXPECT_EQ(model->pushDoneTitle(), text("Pushed"));
    EXPECT_EQ(model->rebaseDoneTitle(), std::nullopt);
}

} // namespace
} // namespace corvanta::testing
