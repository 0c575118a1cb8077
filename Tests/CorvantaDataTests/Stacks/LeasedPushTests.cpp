/*
 * Pushes a branch to origin or to a fork and checks the exact push command, the destination
 * returned and the tip the remote ends at. The fixture starts each test on a feature branch, and
 * tests that push repeatedly forget the recorded commands in between so that pushWords finds a
 * single push. A rewritten branch is pushed with a lease on the tip the remote is expected to
 * have. Signing rules, access rights, recorded forks and being offline decide whether a push
 * happens and where it goes.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"
#include "TestSupport/ThrowawaySshSigningKey.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using Words = std::vector<std::string>;

class LeasedPushTest : public ::testing::Test {
protected:
    BranchRig rig;

    void SetUp() override { rig.branch("feature"); }

    // The words of the one push since the commands were last forgotten.
    Words pushWords() const {
        auto pushes = rig.remotePushes();
        // A fatal assertion cannot be used in a function that returns a value, so an empty list is
        // handled separately below instead of calling front on it.
        EXPECT_EQ(pushes.size(), 1u);
        return pushes.empty() ? Words{} : pushes.front();
    }
    std::string originTip() const { return rig.tipIn(rig.origin, "feature"); }
};

TEST_F(LeasedPushTest, FirstFastForwardAndRewrittenPushes) {
    EXPECT_EQ(rig.ops.push(rig.worktree()), PushDestination::origin());
    // Without a third argument the expected words name no old tip, as for a branch that origin
    // does not have yet or that merely moves forward.
    EXPECT_EQ(pushWords(), BranchRig::mirrorPush("origin", "feature"));
    EXPECT_EQ(originTip(), rig.tip());

    rig.commit("more");
    rig.forgetCommands();
    rig.ops.push(rig.worktree());
    EXPECT_EQ(pushWords(), BranchRig::mirrorPush("origin", "feature"));
    EXPECT_EQ(originTip(), rig.tip());

    // Has to be read before the amend replaces the tip, as the lease must name the commit origin
    // still holds.
    auto published = rig.tip();
    rig.git({"commit", "-q", "--amend", "-m", "Rewritten"});
    rig.forgetCommands();
    rig.ops.push(rig.worktree());
    EXPECT_EQ(pushWords(), BranchRig::mirrorPush("origin", "feature", published));
    EXPECT_EQ(originTip(), rig.tip());
}

TEST_F(LeasedPushTest, ARememberedOverwriteTipIsTheLeaseOnce) {
    rig.ops.push(rig.worktree());
    auto published = rig.tip();
    rig.git({"commit", "-q", "--amend", "-m", "Rewritten"});

    // A tip the remote is not at: the lease refuses and the entry stays for the next push.
    rig.ops.overwriteTips->remember(rig.path, "feature", rig.tip("main"));
    rig.forgetCommands();
    EXPECT_THROW(rig.ops.push(rig.worktree()), CommandError);
    EXPECT_EQ(pushWords(), BranchRig::mirrorPush("origin", "feature", rig.tip("main")));
    EXPECT_EQ(originTip(), published);
    EXPECT_EQ(rig.ops.overwriteTips->tip(rig.path, "feature"), rig.tip("main"));

    // This is where origin really is, so the lease holds. The successful push then uses the entry
    // up.
    rig.ops.overwriteTips->remember(rig.path, "feature", published);
    rig.forgetCommands();
    rig.ops.push(rig.worktree());
    EXPECT_EQ(pushWords(), BranchRig::mirrorPush("origin", "feature", published));
    EXPECT_EQ(originTip(), rig.tip());
    EXPECT_EQ(rig.ops.overwriteTips->tip(rig.path, "feature"), std::nullopt);

    // With the entry gone, a plain fast-forward must again carry no lease tip.
    rig.commit("after");
    rig.forgetCommands();
    rig.ops.push(rig.worktree());
    EXPECT_EQ(pushWords(), BranchRig::mirrorPush("origin", "feature"));
}

TEST_F(LeasedPushTest, AnUnsignedTipIsRefusedWhileSigningIsRequired) {
    rig.defaults->remove("requireSignedCommits"); // unset counts as required
    rig.forgetCommands();
    try {
        rig.ops.push(rig.worktree());
        FAIL() << "pushed an unsigned tip";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(),
                  "The tip commit is not GPG signed; Rebase on origin signs the branch before pushing.");
    }
    EXPECT_EQ(rig.gitWords().size(), 1u); // the signature check alone
    EXPECT_TRUE(rig.gh.runs().empty());
    // An empty listing means the branch never reached origin.
    EXPECT_EQ(rig.git(rig.origin, {"branch", "--list", "feature"}), "");

    // Lifting the requirement lets the same unsigned commit through, so the missing signature was
    // all that held it back.
    rig.defaults->set("requireSignedCommits", false);
    rig.ops.push(rig.worktree());
    EXPECT_EQ(originTip(), rig.tip());
}

TEST_F(LeasedPushTest, ASignedTipIsPushedWhileSigningIsRequired) {
    testing::ThrowawaySshSigningKey key;
    key.configure(rig.path);
    // The fixture's commit was made before the key was configured, so the tip is rewritten with a
    // signature here.
    rig.git({"commit", "-q", "--amend", "--no-edit", "-S"});
    rig.defaults->set("requireSignedCommits", true);
    rig.ops.push(rig.worktree());
    EXPECT_EQ(originTip(), rig.tip());
}

TEST_F(LeasedPushTest, AUserWithoutWriteAccessPushesToTheirFork) {
    rig.permission("READ");
    rig.login("alice");
    rig.gh.answer({"repo", "fork", "--clone=false", "--remote", "--remote-name", "alice"}, "");
    // gh adds the remote to the host's mirror; the stand-in cannot, so it is there beforehand.
    rig.recordFork("alice", rig.githubFork("alice"));

    EXPECT_EQ(rig.ops.push(rig.worktree()), PushDestination::fork("alice"));
    EXPECT_EQ(pushWords(), BranchRig::mirrorPush("alice", "feature"));
    EXPECT_EQ(rig.tipIn(rig.sandbox / "github/alice/repo.git", "feature"), rig.tip());
    // The whole list is searched because the permission and login questions may be recorded beside
    // the fork command.
    auto asked = rig.gh.arguments();
    EXPECT_NE(std::find(asked.begin(), asked.end(),
                        Words{"repo", "fork", "--clone=false", "--remote", "--remote-name", "alice"}),
              asked.end());
}

// Without a login there is no name for a fork, so the push falls back to origin instead of
// failing.
TEST_F(LeasedPushTest, NoWriteAccessAndNoLoginPushesToOrigin) {
    rig.permission("READ");
    EXPECT_EQ(rig.ops.push(rig.worktree()), PushDestination::origin());
    EXPECT_EQ(originTip(), rig.tip());
}

TEST_F(LeasedPushTest, ABranchOfAContributorsForkGoesBackThere) {
    // Naming the branch ties it to this fork, unlike the record for alice above, which passes no
    // branch.
    rig.recordFork("carol", rig.githubFork("carol"), "feature");
    // The branch's own settings no longer choose where it goes.
    rig.git({"config", "branch.feature.pushRemote", "origin"});
    rig.forgetCommands();
    EXPECT_EQ(rig.ops.push(rig.worktree()), PushDestination::contributorFork("carol", "carol"));
    EXPECT_EQ(pushWords(), BranchRig::mirrorPush("carol", "feature"));
    EXPECT_EQ(rig.tipIn(rig.sandbox / "github/carol/repo.git", "feature"), rig.tip());
    EXPECT_TRUE(rig.gh.runs().empty()); // neither permission nor login asked
}

TEST_F(LeasedPushTest, OfflineNothingLeaves) {
    // The callback reports no connection. The client still goes through the rig's recording
    // runner, so an attempted push would show up below.
    auto offline = rig.operations(GitClient(rig.recorded.runner, [] { return false; }));
    rig.permission("WRITE");
    EXPECT_THROW(offline.push(rig.worktree()), OfflineError);
    EXPECT_TRUE(rig.commands("push").empty());
}

} // namespace
} // namespace corvanta
