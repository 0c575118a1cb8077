/*
 * Pushes a three-branch stack from a worktree to a local origin and checks what arrives there,
 * which push commands ran and what was reported as progress. SetUp builds the stack and routes
 * progress into lines, while the rig records git commands. Tests that count commands after extra
 * preparation call forgetCommands just before pushing, so that the preparation is not counted.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"
#include "TestSupport/ThrowawaySshSigningKey.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using Words = std::vector<std::string>;

// A stack b1 < b2 < b3 on main, checked out on b3.
class StackPushTest : public ::testing::Test {
protected:
    BranchRig rig;
    std::vector<std::string> lines;

    void SetUp() override {
        // Capturing this is sound because rig and lines belong to the same fixture object.
        rig.ops.progress = [this](const std::string& line) { lines.push_back(line); };
        rig.branch("b1");
        rig.branch("b2", "b1");
        rig.branch("b3", "b2");
    }
    bool onOrigin(const std::string& branch) const {
        // `git branch --list` succeeds with empty output when the branch is missing, so the output
        // is what tells, not the exit code.
        return !rig.git(rig.origin, {"branch", "--list", branch}).empty();
    }
    std::vector<Words> pushes() const { return rig.remotePushes(); }
};

TEST_F(StackPushTest, PushesEveryBranchBottomFirstWithoutALease) {
    // Left by a signed rebase of the worktree's own branch: the stack push neither uses nor clears it.
    rig.ops.overwriteTips->remember(rig.path, "b3", rig.tip("main"));
    rig.forgetCommands();

    EXPECT_EQ(rig.ops.pushStack(rig.worktree()), (Words{"b1", "b2", "b3"}));
    EXPECT_EQ(pushes(), (std::vector<Words>{BranchRig::mirrorPush("origin", "b1"),
                                            BranchRig::mirrorPush("origin", "b2"),
                                            BranchRig::mirrorPush("origin", "b3")}));
    // Equal tips show that the pushes took effect and were not merely issued.
    for (const auto& branch : {"b1", "b2", "b3"})
        EXPECT_EQ(rig.tipIn(rig.origin, branch), rig.tip(branch)) << branch;
    EXPECT_EQ(lines, (Words{"Pushing `b1`", "Pushing `b2`", "Pushing `b3`"}));
    EXPECT_TRUE(rig.commands("log").empty()) << "no signature is read while signing is not required";
    EXPECT_EQ(rig.ops.overwriteTips->tip(rig.path, "b3"), rig.tip("main"));
}

TEST_F(StackPushTest, StopsAtAnUnsignedBranchWithTheBranchesBelowPushed) {
    testing::ThrowawaySshSigningKey key;
    key.configure(rig.path);
    rig.defaults->remove("requireSignedCommits"); // unset counts as required
    // b1 and b3 signed, b2 not.
    rig.checkout("b1");
    rig.git({"commit", "-q", "--amend", "--no-edit", "-S"});
    // Amending gave b1 a new commit, so `b1@{1}` is its tip before that. The rebase replays the
    // commits of b2 and b3 onto the new b1, and `--update-refs` moves b2 along with them.
    rig.git({"rebase", "-q", "--update-refs", "--onto", "b1", "b1@{1}", "b3"});
    // The rebase leaves b3 checked out, so this signs b3's tip and leaves b2 unsigned.
    rig.git({"commit", "-q", "--amend", "--no-edit", "-S"});
    ASSERT_TRUE(rig.ops.git.isCommitSigned(rig.path, "b1"));
    ASSERT_TRUE(rig.ops.git.isCommitSigned(rig.path, "b3"));
    ASSERT_FALSE(rig.ops.git.isCommitSigned(rig.path, "b2"));
    rig.forgetCommands();

    try {
        rig.ops.pushStack(rig.worktree());
        // FAIL returns from the test body, so the checks after the try block run only once the
        // error has been thrown.
        FAIL() << "pushed an unsigned tip";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(),
                  "b2's tip commit is not GPG signed; Rebase signs the stack before pushing.");
    }
    EXPECT_TRUE(onOrigin("b1"));
    EXPECT_FALSE(onOrigin("b2"));
    EXPECT_FALSE(onOrigin("b3"));
    // One push and one progress line: b2 is refused before its own line is reported, and what was
    // already pushed stays on origin.
    EXPECT_EQ(pushes().size(), 1u);
    EXPECT_EQ(lines, (Words{"Pushing `b1`"}));
    for (const auto& words : rig.commandsFrom("push"))
        EXPECT_EQ(std::find(words.begin(), words.end(), "b3"), words.end()) << "b3 was touched";
}

TEST_F(StackPushTest, AStackAcrossForksPushesNothing) {
    // Only b2 is recorded on a fork. The branch below it could be pushed by itself, yet nothing
    // is, so the whole stack is examined before the first push.
    rig.recordFork("carol", rig.githubFork("carol"), "b2");
    try {
        rig.ops.pushStack(rig.worktree());
        FAIL() << "pushed across forks";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "GitHub does not support pull request stacks across forks.");
    }
    EXPECT_TRUE(pushes().empty());
}

TEST_F(StackPushTest, TheDefaultBranchHasNoStackToPush) {
    // With signing required, the absence of `log` commands below means that no tip was examined,
    // and not that the check was switched off.
    rig.defaults->set("requireSignedCommits", true);
    rig.checkout("main");
    EXPECT_EQ(rig.ops.pushStack(rig.worktree()), Words{});
    EXPECT_TRUE(pushes().empty());
    EXPECT_TRUE(rig.commands("log").empty());
    EXPECT_TRUE(lines.empty());
}

} // namespace
} // namespace corvanta
