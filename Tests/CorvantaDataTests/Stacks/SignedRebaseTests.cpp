/*
 * Checks the rebase of a single branch, including its fallback from the pushed branch to origin's
 * default branch. The tests build conflicting or outdated histories, call `rebaseSigned`, and
 * compare the returned target, the tips and the progress lines. After a fallback the remote tip
 * about to be replaced is remembered, and the next push uses it as its lease and forgets it. Other
 * tests cover worktrees on a different branch, the limit on fetching, and a fetch that fails.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using testing::readFile;
using testing::writeFile;
using Words = std::vector<std::string>;

class SignedRebaseTest : public ::testing::Test {
protected:
    BranchRig rig;
    std::vector<std::string> lines;

    void SetUp() override {
        rig.ops.progress = [this](const std::string& line) { lines.push_back(line); };
    }
    // Names a branch for the main worktree whether or not it is checked out there, which lets a
    // test ask for a rebase that needs a switch first.
    Worktree worktreeOn(const std::string& branch) const {
        return Worktree{"repo", rig.path, branch, rig.path};
    }
    std::string subjects(const std::string& range) const { return rig.git({"log", "--format=%s", range}); }
};

TEST_F(SignedRebaseTest, AConflictWithThePushedBranchFallsBackAndTheNextPushLeasesOnTheRemoteTip) {
    // Both versions of `feature` add `shared.txt` to the same main with different content, so
    // rebasing the local one onto the published one must conflict.
    rig.git({"checkout", "-q", "-b", "feature", "main"});
    rig.sandbox.commitFile(rig.path, "shared.txt", "ours\n", "Ours");
    // Someone else replaced the published branch with a commit the local branch never had.
    rig.git({"checkout", "-q", "-b", "someone", "main"});
    auto theirs = rig.sandbox.commitFile(rig.path, "shared.txt", "theirs\n", "Theirs");
    rig.git({"push", "-q", "origin", "someone:feature"});
    rig.git({"fetch", "-q", "origin"});
    rig.checkout("feature");
    auto news = rig.advanceOrigin("colleague.txt", "news\n");

    EXPECT_EQ(rig.ops.signedRebaseTarget(rig.path, "feature"), "origin/feature");
    // The first target is `origin/feature`, but the returned value is the one that worked after
    // the conflict.
    EXPECT_EQ(rig.ops.rebaseSigned(rig.worktree()), "origin/HEAD");
    EXPECT_EQ(rig.ops.overwriteTips->tip(rig.path, "feature"), theirs);
    EXPECT_EQ(rig.tip("feature^"), news) << "on origin's fetched default branch";
    EXPECT_EQ(subjects("origin/main..feature"), "Ours\n");
    EXPECT_FALSE(rig.rebaseInProgress(rig.path));
    EXPECT_EQ(lines, (Words{"Fetching repository remotes"}));

    rig.forgetCommands();
    rig.permission("WRITE");
    rig.ops.push(rig.worktree());
    auto pushes = rig.remotePushes();
    ASSERT_EQ(pushes.size(), 1u);
    // The push may replace `theirs` and nothing newer: if the remote branch had moved on since,
    // the lease would not match and git would refuse.
    EXPECT_EQ(pushes.front(), BranchRig::mirrorPush("origin", "feature", theirs));
    EXPECT_EQ(rig.tipIn(rig.origin, "feature"), rig.tip("feature"));
    EXPECT_EQ(rig.ops.overwriteTips->tip(rig.path, "feature"), std::nullopt);
}

TEST_F(SignedRebaseTest, ABranchNotCheckedOutIsRebasedAndTheWorktreeReturns) {
    rig.branch("feature");
    rig.checkout("main");
    auto news = rig.advanceOrigin("colleague.txt", "news\n");
    // A leftover tip must go once a rebase succeeds without a fallback, or a later push would take
    // its lease on a commit that no longer matters.
    rig.ops.overwriteTips->remember(rig.path, "feature", news); // left by an earlier fallback

    EXPECT_EQ(rig.ops.rebaseSigned(worktreeOn("feature")), "origin/HEAD");
    EXPECT_EQ(rig.tip("feature^"), news);
    EXPECT_EQ(rig.currentBranch(), "main");
    EXPECT_EQ(rig.ops.overwriteTips->tip(rig.path, "feature"), std::nullopt) << "a first-attempt success";
}

TEST_F(SignedRebaseTest, AnotherBranchWithChangesIsRefusedBeforeAnythingRuns) {
    auto tip = rig.branch("feature");
    rig.checkout("main");
    // An untracked file is enough for a refusal here, because rebasing another branch means
    // switching this worktree.
    writeFile(rig.path + "/notes.txt", "work in progress\n");
    rig.forgetCommands();
    try {
        rig.ops.rebaseSigned(worktreeOn("feature"));
        FAIL() << "rebased over uncommitted changes";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "stack in " + rig.path);
        EXPECT_EQ(error.result,
                  (ProcessResult{1, "", "Commit or discard the worktree's changes first", false}));
    }
    EXPECT_TRUE(rig.commands("fetch").empty());
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(rig.tip("feature"), tip);

    // On the branch itself, changes are git's business: the rebase goes ahead.
    rig.checkout("feature");
    EXPECT_EQ(rig.ops.rebaseSigned(rig.worktree()), "origin/HEAD");
}

TEST_F(SignedRebaseTest, ARepositoryIsFetchedAtMostOnceAMinuteWhicheverWorktreeAsks) {
    rig.branch("first");
    rig.branch("second", "main");
    auto linked = rig.addWorktree("first");
    rig.ops.rebaseSigned(rig.worktree());
    EXPECT_EQ(rig.commands("fetch").size(), 1u);

    // The request comes from another directory but names the same repository path. The count of
    // fetches stays at 1, so the limit belongs to the repository and not to the worktree.
    rig.ops.rebaseSigned(Worktree{"repo", rig.path, "first", linked});
    rig.ops.rebaseSigned(rig.worktree());
    EXPECT_EQ(rig.commands("fetch").size(), 1u);
    EXPECT_EQ(lines, (Words{"Fetching repository remotes"}));
}

TEST_F(SignedRebaseTest, FromADetachedHeadTheBranchIsRebasedWithoutAskingForAReturn) {
    auto tip = rig.branch("feature");
    // A detached HEAD has no branch name to go back to, so the worktree ends on `feature`. The
    // untracked file does not cause a refusal in this state.
    rig.git({"checkout", "-q", "--detach", "main"});
    writeFile(rig.path + "/notes.txt", "scratch\n"); // untracked: git carries it along
    rig.advanceOrigin("colleague.txt", "news\n");

    EXPECT_EQ(rig.ops.rebaseSigned(worktreeOn("feature")), "origin/HEAD");
    EXPECT_NE(rig.tip("feature"), tip);
    EXPECT_EQ(rig.currentBranch(), "feature") << "nothing to return to";
    EXPECT_EQ(readFile(rig.path + "/notes.txt"), "scratch\n");
}

TEST_F(SignedRebaseTest, AFailedFetchStopsTheRebaseAndRecordsNothing) {
    auto tip = rig.branch("feature");
    auto offline = rig.operations(GitClient(rig.recorded.runner, [] { return false; }));
    EXPECT_THROW(offline.rebaseSigned(rig.worktree()), OfflineError);
    EXPECT_TRUE(rig.commands("rebase").empty());
    EXPECT_EQ(rig.tip("feature"), tip);
    // A recorded time would make the next attempt treat the repository as freshly fetched and
    // rebase onto an outdated base.
    EXPECT_FALSE(rig.ops.store.load().gitFetchedAt.contains(rig.path));
}

} // namespace
} // namespace corvanta
