/*
 * Tests the client's questions about branches, along with checkout, on small real histories. A
 * shared fixture builds branches that part at one commit, tests extend it through the sandbox, and
 * a recorded client then answers while its runner keeps the git words for comparison. Unknown
 * revisions mostly become neutral answers such as false, zero, no value or an empty list, whereas
 * checkout throws. Turning a ref into a branch name is plain text work and needs no repository.
 */
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Words = std::vector<std::string>;

// main at M1; old at O (older date) and topic at T1 -> T2 from M1; a merge commit on merged.
struct BranchFixture {
    // Must stay the first member, since the repository and its path are made from it in
    // declaration order.
    GitSandbox sandbox;
    Repository repository = sandbox.makeRepository("repo");
    std::string path = repository.path;

    // Ends with main checked out, which tests rely on as the current branch. The explicit dates
    // keep the order of commits independent of how fast the setup runs.
    BranchFixture() {
        sandbox.git(path, {"checkout", "-q", "-b", "topic"});
        sandbox.commitFile(path, "t1", "1", "Topic one", 1'700'000'300);
        sandbox.commitFile(path, "t2", "2", "Topic two\n\nWith a body.", 1'700'000'400);
        // Started from main rather than from topic, so the two side branches share only M1.
        sandbox.git(path, {"checkout", "-q", "-b", "old", "main"});
        sandbox.commitFile(path, "o", "o", "Old", 1'600'000'000);
        sandbox.git(path, {"checkout", "-q", "main"});
    }
};

TEST(GitClientBranches, BranchesOldestTipFirst) {
    BranchFixture fixture;
    RecordedClient recorded;
    auto names = recorded.client.branches(fixture.path);
    // The order follows the dates of the tips and not ancestry: old is dated 1'600'000'000 and
    // topic 1'700'000'400, while main comes last although topic descends from it.
    EXPECT_EQ(names, (Words{"old", "topic", "main"}));
    EXPECT_EQ(recorded.runner->gitWords().back(),
              (Words{"for-each-ref", "--sort=creatordate", "--format=%(refname:short)", "refs/heads"}));

    // A repository without commits has no branch refs yet, which gives an empty list and not an
    // error.
    auto unborn = fixture.sandbox / "unborn";
    std::filesystem::create_directories(unborn);
    fixture.sandbox.git(unborn, {"init", "-q"});
    EXPECT_TRUE(recorded.client.branches(unborn).empty());
}

TEST(GitClientBranches, AncestryExistenceAndCounts) {
    BranchFixture fixture;
    RecordedClient recorded;
    auto& client = recorded.client;
    auto& path = fixture.path;
    EXPECT_TRUE(client.isAncestor("main", "topic", path));
    // A commit counts as its own ancestor, so a branch compared with itself gives true.
    EXPECT_TRUE(client.isAncestor("topic", "topic", path));
    EXPECT_FALSE(client.isAncestor("topic", "main", path));
    // Here false covers both "not an ancestor" and "cannot be answered", so callers cannot tell an
    // unknown name from an unrelated one.
    EXPECT_FALSE(client.isAncestor("nosuch", "main", path));
    EXPECT_FALSE(client.isAncestor("--help", "main", path));
    // The folder comes first here, unlike in isAncestor; branch and target then go to git in the
    // order given.
    EXPECT_TRUE(client.isMerged(path, "main", "topic"));
    EXPECT_FALSE(client.isMerged(path, "topic", "main"));
    EXPECT_EQ(recorded.runner->gitWords().back(), (Words{"merge-base", "--is-ancestor", "topic", "main"}));

    EXPECT_TRUE(client.refExists(path, "refs/heads/topic"));
    EXPECT_FALSE(client.refExists(path, "nosuch"));

    // Counts what the second name has and the first lacks: topic adds T1 and T2, which makes 2,
    // and the reverse gives 0.
    EXPECT_EQ(client.commitCount("main", "topic", path), 2);
    EXPECT_EQ(client.commitCount("topic", "main", path), 0);
    EXPECT_EQ(client.commitCount("nosuch", "main", path), 0);
    EXPECT_EQ(client.commitCount(path, "main..topic"), 2);
    EXPECT_EQ(client.commitCount(path, "topic..main"), 0);
    // The range overload reports an unknown revision as no value, where the overload with two
    // names gives 0.
    EXPECT_EQ(client.commitCount(path, "nosuch..main"), std::nullopt);
    EXPECT_EQ(recorded.runner->gitWords().back(), (Words{"rev-list", "--count", "nosuch..main"}));
}

TEST(GitClientBranches, RemoteBranchExistsAsksOriginOnly) {
    BranchFixture fixture;
    auto& sandbox = fixture.sandbox;
    auto remote = sandbox.makeBareRemote("remote.git");
    sandbox.git(fixture.path, {"remote", "add", "origin", remote});
    // Both remotes lead to the same bare repository but keep separate tracking refs, so topic
    // becomes known only under upstream.
    sandbox.git(fixture.path, {"remote", "add", "upstream", remote});
    sandbox.git(fixture.path, {"push", "-q", "origin", "main"});
    sandbox.git(fixture.path, {"push", "-q", "upstream", "topic"});
    sandbox.git(fixture.path, {"fetch", "-q", "upstream"});
    RecordedClient recorded;
    EXPECT_TRUE(recorded.client.remoteBranchExists(fixture.path, "main"));
    EXPECT_EQ(recorded.runner->gitWords().back(),
              (Words{"rev-parse", "--verify", "--quiet", "refs/remotes/origin/main"}));
    // topic does exist in the repository behind origin, but the lookup reads the local tracking
    // ref, and nothing has created one for origin.
    EXPECT_FALSE(recorded.client.remoteBranchExists(fixture.path, "topic"));
}

TEST(GitClientBranches, MergeBasesTipsAndTrees) {
    BranchFixture fixture;
    auto& sandbox = fixture.sandbox;
    auto& path = fixture.path;
    RecordedClient recorded;
    auto& client = recorded.client;
    // The two branches part at M1, which is where main still points.
    EXPECT_EQ(client.mergeBase("topic", "old", path), sandbox.head(path, "main"));
    EXPECT_EQ(client.tip("topic", path), sandbox.head(path, "topic"));
    // rev-parse prints an unknown revision back; that is no tip.
    EXPECT_EQ(client.tip("nosuch", path), std::nullopt);

    sandbox.git(path, {"checkout", "-q", "--orphan", "unrelated"});
    sandbox.commitFile(path, "u", "u", "Unrelated");
    // An orphan branch starts a history of its own, so there is no common commit to return.
    EXPECT_EQ(client.mergeBase("unrelated", "main", path), std::nullopt);

    // An amended copy with the same content has the same tree.
    sandbox.git(path, {"checkout", "-q", "-b", "copy", "topic"});
    sandbox.git(path, {"commit", "-q", "--amend", "-m", "Reworded"});
    EXPECT_TRUE(client.sameTree("topic", "copy", path));
    EXPECT_FALSE(client.sameTree("topic", "main", path));
    recorded.runner->clear();
    EXPECT_FALSE(client.sameTree("nosuch", "main", path));
    // The first failed lookup settles the answer, so the tree of main is not asked for.
    EXPECT_EQ(recorded.runner->gitWords(), (std::vector<Words>{{"rev-parse", "nosuch^{tree}"}}));
}

TEST(GitClientBranches, MergedBranchesLeaveOutTheCurrentAndTargetBranches) {
    BranchFixture fixture;
    auto& sandbox = fixture.sandbox;
    auto& path = fixture.path;
    auto remote = sandbox.makeBareRemote("remote.git");
    sandbox.git(path, {"remote", "add", "origin", remote});
    sandbox.git(path, {"checkout", "-q", "main"});
    sandbox.git(path, {"merge", "-q", "--no-ff", "-m", "Merge topic", "topic"});
    sandbox.git(path, {"push", "-q", "origin", "main"});
    // feature has the same tip as topic and is just as merged; being checked out is what keeps it
    // off the list. old stays off because its commit never reached main.
    sandbox.git(path, {"branch", "feature", "topic"});
    sandbox.git(path, {"checkout", "-q", "feature"});
    RecordedClient recorded;
    // The target may be spelled as a remote branch, a full ref or a local name. Local main is
    // merged in all three cases and has to be left out each time.
    for (std::string into : {"origin/main", "refs/remotes/origin/main", "main"}) {
        EXPECT_EQ(recorded.client.mergedBranches(path, into), (Words{"topic"})) << into;
    }
    EXPECT_EQ(recorded.runner->gitWords()[0],
              (Words{"branch", "--merged", "origin/main", "--format=%(refname:short)"}));

    // A detached HEAD shows up as a parenthesised pseudo-branch, which is dropped.
    sandbox.git(path, {"checkout", "-q", "--detach", "main"});
    // With a detached HEAD no branch is the current one, so feature now appears beside topic.
    EXPECT_EQ(recorded.client.mergedBranches(path, "origin/main"), (Words{"feature", "topic"}));
    EXPECT_TRUE(recorded.client.mergedBranches(path, "nosuch").empty());
}

TEST(GitClientBranches, BranchNameFromRef) {
    struct Case {
        const char* ref;
        const char* name;
    };
    // One prefix at most is removed: refs/remotes/origin/origin/x becomes origin/x and is not
    // shortened again. Names under another remote stay whole, so they cannot pass for local ones.
    const Case cases[] = {
        {"refs/remotes/origin/feature/x", "feature/x"},
        {"refs/heads/main", "main"},
        {"origin/main", "main"},
        {"upstream/main", "upstream/main"},
        {"refs/remotes/origin/origin/x", "origin/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitClient::branchName(c.ref), c.name) << c.ref;
}

TEST(GitClientBranches, CommitMessagesOldestFirstWithoutMerges) {
    BranchFixture fixture;
    auto& sandbox = fixture.sandbox;
    auto& path = fixture.path;
    sandbox.git(path, {"checkout", "-q", "topic"});
    // The range main..topic now holds T1, T2, the commit of old and the merge itself.
    sandbox.git(path, {"merge", "-q", "--no-ff", "-m", "Merge old", "old"});
    RecordedClient recorded;
    // Old leads because its date is the earliest, and the merge commit adds no message.
    EXPECT_EQ(recorded.client.commitMessages(path, "main..topic"),
              (Words{"Old", "Topic one", "Topic two\n\nWith a body."}));
    // The separator byte %x1e ends each message, because blank lines occur inside bodies such as
    // that of "Topic two" and could not mark the end.
    EXPECT_EQ(recorded.runner->gitWords().back(),
              (Words{"log", "--reverse", "--no-merges", "--format=%B%x1e", "main..topic"}));
    EXPECT_TRUE(recorded.client.commitMessages(path, "topic..topic").empty());
}

TEST(GitClientBranches, CheckoutRefusesOptionLikeNames) {
    BranchFixture fixture;
    RecordedClient recorded;
    recorded.client.checkout("topic", fixture.path);
    EXPECT_EQ(GitClient::headFileBranch(fixture.path), "topic");
    // The error type tells the cases apart: an option-like name is refused as input, while an
    // unknown name fails in git.
    EXPECT_THROW(recorded.client.checkout("--orphan", fixture.path), GitInputError);
    EXPECT_THROW(recorded.client.checkout("nosuch", fixture.path), CommandError);
}

} // namespace
