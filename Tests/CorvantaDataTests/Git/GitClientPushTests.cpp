/*
 * Pushes from a real clone to a real bare remote and checks the words git was run with, where the
 * remote branch ended up, and the error of a refused push. The recorded client does the pushes
 * under test, while sandbox.git plays the user and the second checkout, so setup stays out of the
 * recorder. An explicit lease is used as given; otherwise push takes one when the remote-tracking
 * tip is not an ancestor of HEAD. Tests that read the recorded words start from a fresh fixture or
 * after pushFeature has emptied the recorder.
 */
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::RecordedClient;

// A bare remote with two clones: "work", where the client pushes, and "other", another checkout
// pushing to the same branches.
class PushTest : public ::testing::Test {
protected:
    // Members are constructed in this order and the initialisers rely on it: client refers into
    // recorded, makeClone reads remote, and other is cloned after main has been pushed.
    GitSandbox sandbox;
    RecordedClient recorded;
    const GitClient& client = recorded.client;
    std::string remote = sandbox.makeBareRemote("remote.git");
    std::string work = makeClone("work");
    std::string other = sandbox.cloneRepository(remote, "other").path;

    std::string makeClone(const std::string& name) {
        auto seed = sandbox.makeRepository("seed");
        sandbox.git(seed.path, {"remote", "add", "origin", remote});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        auto path = sandbox.cloneRepository(remote, name).path;
        sandbox.record(path);
        return path;
    }

    std::string remoteTip(const std::string& branch) const {
        return sandbox.head(remote, "refs/heads/" + branch);
    }
    // The push that reaches the remote: the host's, from its mirror, of what it took from the
    // repository.
    std::vector<std::string> pushWords() const {
        // Gives the first match, so a test that pushes twice has to clear the recorder in between
        // or it would look at the earlier push.
        for (const auto& words : recorded.runner->gitWords())
            if (words[0] == "push" && words[1] == "--no-follow-tags")
                return words;
        return {};
    }
    // Options go between the fixed words and the remote. With none, the branch "feature" gives:
    // push --no-follow-tags origin refs/corvanta/outgoing:refs/heads/feature.
    static std::vector<std::string> mirrorPush(std::vector<std::string> options, const std::string& branch) {
        std::vector<std::string> words{"push", "--no-follow-tags"};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {"origin", "refs/corvanta/outgoing:refs/heads/" + branch});
        return words;
    }
    bool ranQuery() const {
        for (const auto& words : recorded.runner->gitWords())
            if (words[0] == "merge-base" || (words[0] == "rev-parse" && words[1] == "--verify"))
                return true;
        return false;
    }

    // "feature" with one commit, pushed from work.
    std::string pushFeature() {
        sandbox.git(work, {"checkout", "-q", "-b", "feature"});
        auto tip = sandbox.commitFile(work, "f.txt", "f\n", "Feature");
        client.push(work, "feature", "origin", std::nullopt, std::nullopt);
        // Forget this push, so that pushWords and ranQuery answer for what the test does next.
        recorded.runner->clear();
        return tip;
    }
    // Each amendment writes new content, so two made within one second are still different commits.
    void amendInWork() {
        ++amendments;
        testing::writeFile(work + "/f.txt", "amended " + std::to_string(amendments) + "\n");
        // -a picks up f.txt because pushFeature committed it, so that has to run first. The
        // amendment replaces the pushed tip with a sibling, and origin/feature stops being an
        // ancestor of HEAD.
        sandbox.git(work, {"commit", "-q", "-a", "--amend", "-m", "Feature, amended"});
    }
    int amendments = 0;
};

TEST_F(PushTest, AFirstPushSetsTheUpstream) {
    sandbox.git(work, {"checkout", "-q", "-b", "feature"});
    auto tip = sandbox.commitFile(work, "f.txt", "f\n", "Feature");
    client.push(work, "feature", "origin", std::nullopt, std::nullopt);
    // The mirror's push carries no --set-upstream, yet the last check finds an upstream in work:
    // it is set apart from that push.
    EXPECT_EQ(pushWords(), mirrorPush({}, "feature"));
    EXPECT_EQ(remoteTip("feature"), tip);
    EXPECT_EQ(sandbox.git(work, {"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature\n");
}

TEST_F(PushTest, NewCommitsOnTopOfTheRemoteBranchNeedNoLease) {
    pushFeature();
    EXPECT_FALSE(client.rewritesRemoteHistory(work, "feature", "origin"));
    auto tip = sandbox.commitFile(work, "g.txt", "g\n", "More");
    client.push(work, "feature", "origin", std::nullopt, std::nullopt);
    EXPECT_EQ(pushWords(), mirrorPush({}, "feature"));
    EXPECT_EQ(remoteTip("feature"), tip);
}

TEST_F(PushTest, AnAmendedBranchIsPushedUnderTheAutomaticLease) {
    pushFeature();
    amendInWork();
    EXPECT_TRUE(client.rewritesRemoteHistory(work, "feature", "origin"));
    // Read before the push: afterwards origin/feature may already stand at the new tip, and the
    // expected lease would be wrong.
    auto leased = sandbox.head(work, "origin/feature");
    client.push(work, "feature", "origin", std::nullopt, std::nullopt);
    // The automatic lease is on the tip the repository last fetched.
    EXPECT_EQ(pushWords(), mirrorPush({"--force-with-lease=refs/heads/feature:" + leased}, "feature"));
    EXPECT_EQ(remoteTip("feature"), sandbox.head(work));
}

// The fetch moves work's origin/feature to the other clone's commit, so a lease on that tip alone
// would match the remote and overwrite the commit. The push is refused because the tip was fetched
// but never became part of the local branch, the condition git knows as --force-if-includes.
TEST_F(PushTest, TheLeasedPushIsRefusedAfterAnotherClonesPush) {
    pushFeature();
    sandbox.git(other, {"fetch", "-q", "origin"});
    sandbox.git(other, {"checkout", "-q", "feature"});
    auto theirs = sandbox.commitFile(other, "theirs.txt", "theirs\n", "Someone else's work");
    sandbox.git(other, {"push", "-q", "origin", "feature"});
    // Fetched, but never integrated here.
    sandbox.git(work, {"fetch", "-q", "origin"});
    amendInWork();

    try {
        client.push(work, "feature", "origin", std::nullopt, std::nullopt);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command,
                  "git push --force-with-lease --force-if-includes --set-upstream origin feature");
        EXPECT_EQ(error.result.standardError,
                  "origin/feature was rewritten or moved from another checkout and its tip was never "
                  "integrated here, "
                  "so the leased push refuses to overwrite it. Fetch and Rebase, then Push: the rebase "
                  "integrates the "
                  "remote's commits, or sets a conflicting version aside for Push to replace.");
        EXPECT_NE(error.result.status, 0);
        EXPECT_TRUE(std::string(error.what()).starts_with("`git push --force-with-lease"));
    }
    EXPECT_EQ(remoteTip("feature"), theirs);
}

// Here work does not fetch. Its origin/feature is still the tip it pushed, an ancestor of the new
// commit, so no lease is chosen and the plain push is turned down as not a fast-forward.
TEST_F(PushTest, AnUnfetchedPushElsewhereFailsWithGitsOwnWords) {
    pushFeature();
    sandbox.git(other, {"fetch", "-q", "origin"});
    sandbox.git(other, {"checkout", "-q", "feature"});
    auto theirs = sandbox.commitFile(other, "theirs.txt", "theirs\n", "Someone else's work");
    sandbox.git(other, {"push", "-q", "origin", "feature"});
    sandbox.commitFile(work, "mine.txt", "mine\n", "My work");

    try {
        client.push(work, "feature", "origin", std::nullopt, std::nullopt);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git push --set-upstream origin feature");
        EXPECT_NE(error.result.standardError.find("rejected"), std::string::npos);
    }
    EXPECT_EQ(remoteTip("feature"), theirs);
}

// The fourth argument of push is the tip expected on the remote. It replaces the ancestry
// decision, so neither merge-base nor rev-parse --verify is run.
TEST_F(PushTest, AnExplicitLeaseRunsNoQueries) {
    auto pushed = pushFeature();
    amendInWork();
    client.push(work, "feature", "origin", pushed, std::nullopt);
    EXPECT_FALSE(ranQuery());
    EXPECT_EQ(pushWords(), mirrorPush({"--force-with-lease=refs/heads/feature:" + pushed}, "feature"));
    EXPECT_EQ(remoteTip("feature"), sandbox.head(work));

    // A lease on a tip the remote no longer has is git's own refusal.
    amendInWork();
    // The remote now holds the first amendment while the lease still names the commit it replaced,
    // hence git's "stale info".
    try {
        client.push(work, "feature", "origin", pushed, std::nullopt);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_TRUE(error.command.starts_with("git push --force-with-lease=feature:"));
        EXPECT_NE(error.result.standardError.find("stale info"), std::string::npos)
            << error.result.standardError;
    }
}

// "fix" grows from "feature", so its commit sits on top of the remote tip. Pushing it to a branch
// of another name must not give the checked-out branch an upstream, hence the look for
// branch.fix.remote.
TEST_F(PushTest, ASourceCommitIsPushedToTheBranchWithoutSettingTheUpstream) {
    auto pushed = pushFeature();
    sandbox.git(work, {"checkout", "-q", "-b", "fix"});
    auto fix = sandbox.commitFile(work, "fix.txt", "fix\n", "Fix");

    // The ancestry test looks at HEAD: origin/feature is an ancestor of it, so no lease.
    client.push(work, "feature", "origin", std::nullopt, fix);
    EXPECT_EQ(pushWords(), mirrorPush({}, "feature"));
    EXPECT_EQ(remoteTip("feature"), fix);
    EXPECT_EQ(sandbox.git(work, {"config", "--list"}).find("branch.fix.remote"), std::string::npos);

    recorded.runner->clear();
    // The lease is the commit just pushed and the source is the older tip, so this moves the
    // remote branch back by one commit, which a plain push could not do.
    client.push(work, "feature", "origin", fix, pushed);
    EXPECT_EQ(pushWords(), mirrorPush({"--force-with-lease=refs/heads/feature:" + fix}, "feature"));
    EXPECT_EQ(remoteTip("feature"), pushed);
}

// The offline client shares the recorder. After the amendment, push still runs its local queries
// to settle on a lease and stops at the network step; the last two checks show both halves.
TEST_F(PushTest, OfflinePushesStartNoProcessForThePush) {
    pushFeature();
    amendInWork();
    GitClient offline(recorded.runner, [] { return false; });
    try {
        offline.push(work, "feature", "origin", std::nullopt, std::nullopt);
        FAIL() << "expected OfflineError";
    } catch (const OfflineError& error) {
        EXPECT_EQ(error.operation(), "git push");
    }
    EXPECT_TRUE(pushWords().empty());
    EXPECT_TRUE(ranQuery());
}

// The answer compares the remote-tracking branch with HEAD, not with the local branch of that
// name. Without a tracking branch there is nothing to rewrite, so it is false before the first
// push and for "elsewhere". At HEAD~1 the local feature still equals the remote's, but that tip is
// no ancestor of HEAD, so it is true.
TEST_F(PushTest, RewritesRemoteHistory) {
    EXPECT_FALSE(client.rewritesRemoteHistory(work, "feature", "origin"));
    pushFeature();
    EXPECT_FALSE(client.rewritesRemoteHistory(work, "feature", "origin"));
    sandbox.git(work, {"checkout", "-q", "HEAD~1"});
    EXPECT_TRUE(client.rewritesRemoteHistory(work, "feature", "origin"));
    sandbox.git(work, {"checkout", "-q", "feature"});
    amendInWork();
    EXPECT_TRUE(client.rewritesRemoteHistory(work, "feature", "origin"));
    EXPECT_FALSE(client.rewritesRemoteHistory(work, "feature", "elsewhere"));
}

// In a refspec a leading + forces the update and a colon picks another destination, and a word
// starting with a dash would be read as an option. The recorder stays empty because push checks
// its arguments before its queries too.
TEST_F(PushTest, RefspecsAndOptionsCannotBeSmuggledIn) {
    struct Case {
        std::string branch;
        std::string remote;
        std::optional<std::string> sourceCommit;
    };
    const Case cases[] = {
        {"+main", "origin", std::nullopt},
        {"-f", "origin", std::nullopt},
        {"feature", "--receive-pack=x", std::nullopt},
        {"feature", "-o", std::nullopt},
        {"feature", "origin", "+HEAD"},
        {"feature", "origin", "HEAD:refs/heads/main"},
        {"feature", "origin", "--all"},
    };
    for (const auto& example : cases)
        EXPECT_THROW(client.push(work, example.branch, example.remote, std::nullopt, example.sourceCommit),
                     GitInputError)
            << example.branch << " " << example.remote;
    EXPECT_TRUE(recorded.runner->gitWords().empty());
}

// Command, status and standard output carry over from git's refusal. The standard error is
// replaced by the explanation, which names the remote and branch as "fork/b", and the output-limit
// flag goes from true to false with it.
TEST(LeaseRefusal, KeepsTheCommandStatusAndOutput) {
    CommandError refused(
        "git push --force-with-lease --force-if-includes origin x:refs/heads/b",
        ProcessResult{1, "out\n", "! [rejected] (remote ref updated since checkout)\n", true});
    auto error = GitClient::leaseRefusal(refused, "b", "fork");
    EXPECT_EQ(error.command, refused.command);
    EXPECT_EQ(error.result.status, 1);
    EXPECT_EQ(error.result.standardOutput, "out\n");
    EXPECT_FALSE(error.result.outputLimitExceeded);
    EXPECT_TRUE(
        error.result.standardError.starts_with("fork/b was rewritten or moved from another checkout"));
}

} // namespace
} // namespace corvanta
