/*
 * Checks onto what a branch would be rebased and whether it needs a rebase, signatures, both or
 * nothing. Each table case gets its own repository with a `feature` branch, shapes its history
 * with real commits and pushes, and then compares the target and the need. The target is the
 * pushed branch while the local one can build on it, and otherwise origin's default branch. A last
 * test covers the store of tips that a later push may overwrite.
 */
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"
#include "TestSupport/ThrowawaySshSigningKey.h"

#include <functional>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using Need = BranchOperations::RebaseNeed;

TEST(RebaseNeedTest, TargetAndNeedOfBranchesPushedOrNot) {
    testing::ThrowawaySshSigningKey key;
    // The commit is amended with `-S` at once, so the history gains one signed commit and not an
    // unsigned one followed by a signed one.
    auto signedCommit = [](BranchRig& rig, const std::string& label) {
        rig.commit(label);
        rig.git({"commit", "-q", "--amend", "--no-edit", "-S"});
    };
    struct Case {
        const char* name;
        std::function<void(BranchRig&)> setUp;
        bool signing;
        std::string target;
        Need need;
    };
    const Case cases[] = {
        {"never pushed", [](BranchRig&) {}, false, "origin/HEAD", Need::nothing},
        {"never pushed, unsigned", [](BranchRig&) {}, true, "origin/HEAD", Need::sign},
        {"pushed and level",
         [](BranchRig& rig) {
             rig.git({"push", "-q", "-u", "origin", "feature"});
         },
         false, "origin/HEAD", Need::nothing},
        {"pushed and ahead",
         [](BranchRig& rig) {
             rig.git({"push", "-q", "-u", "origin", "feature"});
             rig.commit("more");
         },
         false, "origin/feature", Need::nothing},
        {"pushed unsigned and ahead, signing required",
         [](BranchRig& rig) {
             // The published commit is itself unsigned. Signing it means rewriting it, so the
             // target goes back past `origin/feature` to `origin/HEAD`.
             rig.git({"push", "-q", "-u", "origin", "feature"});
             rig.commit("more");
         },
         true, "origin/HEAD", Need::sign},
        {"pushed signed and ahead signed, signing required",
         [&](BranchRig& rig) {
             // The amend has to come before the push: the published commit is then signed and can
             // stay as it is, leaving `origin/feature` as the target.
             rig.git({"commit", "-q", "--amend", "--no-edit", "-S"});
             rig.git({"push", "-q", "-u", "origin", "feature"});
             signedCommit(rig, "more");
         },
         true, "origin/feature", Need::nothing},
        {"pushed signed and ahead unsigned, signing required",
         [&](BranchRig& rig) {
             rig.git({"commit", "-q", "--amend", "--no-edit", "-S"});
             rig.git({"push", "-q", "-u", "origin", "feature"});
             rig.commit("more");
         },
         true, "origin/feature", Need::sign},
        {"someone else added to the remote branch",
         [](BranchRig& rig) {
             // The colleague's commit reaches the remote from a second clone. Without the final
             // fetch `origin/feature` would still show the old tip, and no rebase would seem
             // needed.
             rig.git({"push", "-q", "-u", "origin", "feature"});
             auto other = rig.sandbox.cloneRepository(rig.origin, "other");
             rig.git(other.path, {"checkout", "-q", "feature"});
             rig.sandbox.commitFile(other.path, "theirs.txt", "theirs\n", "Theirs");
             rig.git(other.path, {"push", "-q", "origin", "feature"});
             rig.git({"fetch", "-q", "origin"});
         },
         false, "origin/feature", Need::rebase},
        {"amended after pushing",
         [](BranchRig& rig) {
             // Amending replaces the published commit, so `origin/feature` is no longer part of
             // the local history and cannot serve as the base. Main has not moved, so nothing
             // needs doing.
             rig.git({"push", "-q", "-u", "origin", "feature"});
             rig.git({"commit", "-q", "--amend", "-m", "Amended"});
         },
         false, "origin/HEAD", Need::nothing},
        {"behind origin's default branch",
         [](BranchRig& rig) {
             // Pushing main from this same repository also moves its `origin/main`, so `feature`
             // is behind without a fetch.
             rig.checkout("main");
             rig.commit("main");
             rig.git({"push", "-q", "origin", "main"});
             rig.checkout("feature");
         },
         false, "origin/HEAD", Need::rebase},
        {"behind and unsigned",
         [](BranchRig& rig) {
             rig.checkout("main");
             rig.commit("main");
             rig.git({"push", "-q", "origin", "main"});
             rig.checkout("feature");
         },
         true, "origin/HEAD", Need::rebaseAndSign},
        {"pushed to a fork remote",
         [](BranchRig& rig) {
             // The push goes through the service, so it follows the recorded fork and the target
             // becomes `fork/feature`.
             rig.recordFork("fork", rig.sandbox.makeBareRemote("fork.git"), "feature");
             rig.ops.push(rig.worktree());
             rig.commit("more");
         },
         false, "fork/feature", Need::nothing},
    };
    for (const auto& c : cases) {
        BranchRig rig;
        // The key must be in place before the set-up runs, because some cases sign commits there.
        // The signing requirement is set after it, just before the questions are asked.
        key.configure(rig.path);
        rig.branch("feature");
        c.setUp(rig);
        rig.defaults->set("requireSignedCommits", c.signing);
        EXPECT_EQ(rig.ops.signedRebaseTarget(rig.path, "feature"), c.target) << c.name;
        EXPECT_EQ(rig.ops.rebaseNeed(rig.worktree()), c.need) << c.name;
    }
}

TEST(OverwriteTipsTest, KeyedByWorktreeAndBranch) {
    OverwriteTips tips;
    EXPECT_EQ(tips.tip("/w/one", "feature"), std::nullopt);
    // Both worktrees use the same branch name, so a store keyed by branch alone would return `bbb`
    // for the first one and lose both tips on one `forget`.
    tips.remember("/w/one", "feature", "aaa");
    tips.remember("/w/two", "feature", "bbb");
    EXPECT_EQ(tips.tip("/w/one", "feature"), "aaa");
    EXPECT_EQ(tips.tip("/w/two", "feature"), "bbb");
    tips.forget("/w/one", "feature");
    EXPECT_EQ(tips.tip("/w/one", "feature"), std::nullopt);
    EXPECT_EQ(tips.tip("/w/two", "feature"), "bbb");
}

} // namespace
} // namespace corvanta
