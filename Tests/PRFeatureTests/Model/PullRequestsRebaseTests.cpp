/*
 * Runs the model's signed rebase on a worktree whose branch is behind origin, and checks both the
 * git result and the report in the log. One test follows it to a rebased and signed tip; the
 * others make it fail through a tip that keeps reading unsigned, a changed tracked file or a
 * locked key. Each failure must return false, log one error, free the branch action and leave no
 * rebase half done. The order of setup matters: the branch gets its own commit and origin moves on
 * before the rebase starts.
 */
#include "PRFeatureTests/Model/PullRequestsPushSupport.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace corvanta::testing {
namespace {

using Names = std::vector<std::string>;
using TipSignature = PullRequestsModel::TipSignature;
using RebaseNeed = PullRequestsModel::RebaseNeed;

// Origin's main moves on by one commit, so the worktree's branch is behind it.
void advanceOrigin(BranchActionRig& rig) {
    // The commit is made in the main repository and pushed from there, so the worktree's branch
    // keeps its old base.
    rig.commit(rig.repository.path, "upstream");
    rig.gitIn(rig.repository.path, {"push", "-q", "origin", "main"});
}

// Git's %G? prints one letter for the signature's state, and G is a good one. Testing the prefix
// ignores the line break after it; other letters, such as N for no signature, count as unsigned.
bool signedTip(const BranchActionRig& rig) {
    auto status = rig.gitIn(rig.worktree, {"log", "-1", "--format=%G?"});
    return status.rfind("G", 0) == 0;
}

TEST(PullRequestsRebase, ABranchBehindOriginWithAnUnsignedTipEndsRebasedAndSigned) {
    ThrowawaySigningKey key;
    BranchActionRig rig;
    key.configure(rig.worktree);
    rig.commit(rig.worktree, "feature");
    advanceOrigin(rig);
    auto model = rig.actionTab();
    await(model->refreshWorktreeFacts(rig.item().worktree));
    // Both reasons hold at once: origin has a commit that the branch lacks, and the tip is
    // unsigned.
    ASSERT_EQ(model->rebaseNeed(), RebaseNeed::rebaseAndSign);
    EXPECT_TRUE(model->canRebase());

    EXPECT_TRUE(await(model->rebaseSigned()));

    // The branch has one commit of its own, so after the rebase the parent of its tip must be
    // origin's new main.
    EXPECT_EQ(rig.sandbox.head(rig.worktree, "HEAD~1"), rig.sandbox.head(rig.origin, "main"));
    EXPECT_TRUE(signedTip(rig));
    EXPECT_EQ(model->tipSignature(), TipSignature::signed_);
    EXPECT_EQ(model->rebaseDoneTitle(), "Rebased");
    EXPECT_FALSE(model->isBranchActionRunning());
    ASSERT_EQ(rig.log.entries().size(), 1u);
    EXPECT_FALSE(rig.log.entries().front().isError);
    // rfind from position 0 tests for a prefix, which leaves the end of the message open.
    EXPECT_EQ(rig.log.entries().front().message.rfind("widgets: `feature`: Rebased `feature` on `", 0), 0u)
        << rig.log.entries().front().message;
    EXPECT_FALSE(rig.rebaseInProgress());
}

TEST(PullRequestsRebase, ATipThatNeverReadsSignedEndsAfterTwoRebasesWithItsReport) {
    ThrowawaySigningKey key;
    BranchActionRig rig;
    key.configure(rig.worktree);
    rig.commit(rig.worktree, "feature");
    advanceOrigin(rig);
    auto model = rig.actionTab();
    int rebases = 0;
    model->modifyOperations([&](PullRequestsOperations& operations) {
        // Reports an unsigned tip whatever the rebase did, which drives the model into its second
        // attempt.
        operations.checkTipSigned = [](Worktree) -> QCoro::Task<bool> { co_return false; };
        // The capture copies the current operation before the assignment replaces it, so the
        // wrapper counts the call and runs the real rebase instead of calling itself.
        operations.performRebase = [&rebases, real = operations.performRebase](Worktree worktree) {
            ++rebases;
            return real(std::move(worktree));
        };
    });

    EXPECT_FALSE(await(model->rebaseSigned()));

    EXPECT_EQ(rebases, 2);
    // The whole run asks for one wait of half a second. As it is under a second, the rig ends it
    // on the next turn of the event loop and the test need not fire it.
    EXPECT_EQ(rig.sleeps.slept(), (std::vector<double>{0.5}));
    EXPECT_EQ(rig.messages(), (Names{"error: widgets: `feature`: Rebased twice, but the tip still reads "
                                     "unsigned; check the signing key"}));
    EXPECT_FALSE(model->isBranchActionRunning());
    EXPECT_EQ(model->finished(), std::nullopt);
    EXPECT_FALSE(rig.rebaseInProgress());
}

TEST(PullRequestsRebase, ARefusedRebaseReportsTheServicesMessage) {
    ThrowawaySigningKey key;
    BranchActionRig rig;
    key.configure(rig.worktree);
    rig.commit(rig.worktree, "feature");
    advanceOrigin(rig);
    // Git will not start a rebase over uncommitted changes to tracked files.
    writeFile(rig.worktree + "/README", "work in progress\n"); // a tracked file changed
    auto model = rig.actionTab();

    EXPECT_FALSE(await(model->rebaseSigned()));

    ASSERT_EQ(rig.log.entries().size(), 1u);
    EXPECT_TRUE(rig.log.entries().front().isError);
    // The service's own words, after the repository and branch.
    EXPECT_EQ(rig.log.entries().front().message.rfind("widgets: `feature`: ", 0), 0u)
        << rig.log.entries().front().message;
    // The refusal must leave the uncommitted work as it was.
    EXPECT_EQ(readFile(rig.worktree + "/README"), "work in progress\n");
    EXPECT_FALSE(rig.rebaseInProgress());
    EXPECT_FALSE(model->isBranchActionRunning());
}

TEST(PullRequestsRebase, AKeyThatNeedsAPassphraseFailsWithGitsMessageInsteadOfWaiting) {
    ThrowawaySigningKey key;
    BranchActionRig rig;
    // A second key in the same throwaway ring, locked by a passphrase the agent never keeps.
    auto gnupg = std::string(getenv("GNUPGHOME"));
    // With cache times of zero the agent forgets a passphrase at once. The agent is then killed so
    // that the next one starts with these settings.
    writeFile(gnupg + "/gpg-agent.conf", "default-cache-ttl 0\nmax-cache-ttl 0\n");
    runCommand({"gpgconf", "--kill", "gpg-agent"}, rig.worktree);
    // Loopback mode takes the passphrase from the command line, so making the key opens no prompt.
    auto made = runCommand({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "secret",
                            "--quick-gen-key", "Locked <locked@example.com>", "ed25519", "sign", "never"},
                           rig.worktree);
    ASSERT_EQ(made.status, 0) << made.errors;
    // This test does not call key.configure(), so the locked key is chosen here, by the address in
    // its user id.
    rig.gitIn(rig.worktree, {"config", "user.signingkey", "locked@example.com"});
    rig.commit(rig.worktree, "feature");
    advanceOrigin(rig);
    auto model = rig.actionTab();

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(await(model->rebaseSigned()));
    // The limit is ten seconds, as elapsed() counts milliseconds. A prompt that waited for an
    // answer would run past it.
    EXPECT_LT(timer.elapsed(), 10'000);

    ASSERT_EQ(rig.log.entries().size(), 1u);
    EXPECT_TRUE(rig.log.entries().front().isError);
    // Looks only for "gpg", so the rest of the message may vary.
    EXPECT_NE(rig.log.entries().front().message.find("gpg"), std::string::npos)
        << rig.log.entries().front().message;
    EXPECT_FALSE(model->isBranchActionRunning());
    // A commit that cannot be signed can stop git in the middle of a rebase, so this checks that
    // none is left open.
    EXPECT_FALSE(rig.rebaseInProgress());
    EXPECT_FALSE(signedTip(rig));
}

} // namespace
} // namespace corvanta::testing
