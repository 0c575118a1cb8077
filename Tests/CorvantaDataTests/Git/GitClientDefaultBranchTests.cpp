#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Words = std::vector<std::string>;

// A bare remote with main and a clone of it.
struct RemoteFixture {
    GitSandbox sandbox;
    std::string remote = sandbox.makeBareRemote("remote.git");
    Repository seed = sandbox.makeRepository("seed");
    Repository clone;

    RemoteFixture() {
        sandbox.git(seed.path, {"remote", "add", "origin", remote});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        clone = sandbox.cloneRepository(remote, "clone");
    }

    Words fetchWords(const RecordingRunner& runner) const {
        for (const auto& words : runner.gitWords())
            if (words.front() == "fetch")
                return words;
        return {};
    }
};

TEST(GitClientFetch, FetchesOriginWithPruning) {
    RemoteFixture fixture;
    auto pushed = fixture.sandbox.commitFile(fixture.seed.path, "x", "x", "X");
    fixture.sandbox.git(fixture.seed.path, {"push", "-q", "origin", "main"});
    RepositoryFacts::shared().rememberBaseRef("stale", fixture.clone.path);
    RecordedClient recorded;
    recorded.client.fetch(fixture.clone.path);
    EXPECT_EQ(recorded.runner->gitWords(),
              (std::vector<Words>{
                  {"for-each-ref",
                   "--format=%(if)%(worktreepath)%(then)%(upstream:remotename)%0a%(push:remotename)%(end)",
                   "refs/heads"},
                  {"remote"},
                  {"fetch", "--prune", "--multiple", "origin"}}));
    EXPECT_EQ(fixture.sandbox.head(fixture.clone.path, "origin/main"), pushed);
    EXPECT_EQ(RepositoryFacts::shared().baseRef(fixture.clone.path), std::nullopt);
}

TEST(GitClientFetch, FetchesTheRemotesOfCheckedOutBranchesInTheRemotesOrder) {
    RemoteFixture fixture;
    auto& sandbox = fixture.sandbox;
    auto& path = fixture.clone.path;
    for (const char* name : {"other", "mine", "fork"})
        sandbox.git(path, {"remote", "add", name, fixture.remote});
    sandbox.git(path, {"fetch", "-q", "fork"});
    sandbox.git(path, {"fetch", "-q", "other"});
    RecordedClient recorded;
    // Checked out in a worktree: tracks fork, pushes to mine, and one upstream remote that is gone.
    recorded.client.createWorktree(fixture.clone, "work", sandbox / "work", std::nullopt);
    sandbox.git(path, {"branch", "-q", "--set-upstream-to=fork/main", "work"});
    sandbox.git(path, {"config", "branch.work.pushRemote", "mine"});
    recorded.client.createWorktree(fixture.clone, "stale", sandbox / "stale", std::nullopt);
    sandbox.git(path, {"config", "branch.stale.remote", "vanished"});
    sandbox.git(path, {"config", "branch.stale.merge", "refs/heads/main"});
    // Not checked out anywhere: its remote stays out.
    sandbox.git(path, {"branch", "-q", "idle", "other/main"});
    sandbox.git(path, {"branch", "-q", "--set-upstream-to=other/main", "idle"});

    recorded.runner->clear();
    recorded.client.fetch(path);
    Words expected{"fetch", "--prune", "--multiple"};
    for (const auto& remote : GitClient::lines(sandbox.git(path, {"remote"})))
        if (remote == "origin" || remote == "fork" || remote == "mine")
            expected.push_back(remote);
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(fixture.fetchWords(*recorded.runner), expected);
}

TEST(GitClientFetch, NothingToFetchWithoutOriginOrTrackedRemotes) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    recorded.client.fetch(repository.path);
    auto words = recorded.runner->gitWords();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], Words{"remote"});
}

TEST(GitClientFetch, OfflineFetchTouchesNothing) {
    RemoteFixture fixture;
    RepositoryFacts::shared().rememberBaseRef("origin/main", fixture.clone.path);
    auto runner = std::make_shared<RecordingRunner>();
    GitClient client(runner, [] { return false; });
    try {
        client.fetch(fixture.clone.path);
        FAIL();
    } catch (const OfflineError& error) {
        EXPECT_EQ(error.operation(), "git fetch");
    }
    EXPECT_TRUE(runner->commands().empty());
    EXPECT_EQ(RepositoryFacts::shared().baseRef(fixture.clone.path),
              (RepositoryFacts::Answer{"origin/main"}));
}

TEST(GitClientFetch, FailingFetchThrowsAndTheBaseRefStaysForgotten) {
    RemoteFixture fixture;
    fixture.sandbox.git(fixture.clone.path, {"remote", "set-url", "origin", fixture.sandbox / "missing.git"});
    RepositoryFacts::shared().rememberBaseRef("origin/main", fixture.clone.path);
    RecordedClient recorded;
    try {
        recorded.client.fetch(fixture.clone.path);
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git fetch --prune --multiple origin");
    }
    EXPECT_EQ(RepositoryFacts::shared().baseRef(fixture.clone.path), std::nullopt);
}

// Points the remote's HEAD at a new branch trunk.
void moveRemoteHeadToTrunk(RemoteFixture& fixture) {
    fixture.sandbox.git(fixture.seed.path, {"push", "-q", "origin", "main:trunk"});
    fixture.sandbox.git(fixture.remote, {"symbolic-ref", "HEAD", "refs/heads/trunk"});
}

TEST(GitClientDefaultBranch, FollowsOriginAndMovesTheMainCheckout) {
    RemoteFixture fixture;
    moveRemoteHeadToTrunk(fixture);
    RecordedClient recorded;
    auto move = recorded.client.followDefaultBranch(fixture.clone);
    EXPECT_EQ(move, (GitClient::DefaultBranchMove{"main", "trunk"}));
    EXPECT_EQ(GitClient::headFileBranch(fixture.clone.path), "trunk");
    EXPECT_EQ(recorded.client.defaultBaseRef(fixture.clone), "origin/trunk");
    auto words = recorded.runner->gitWords();
    EXPECT_NE(std::find(words.begin(), words.end(), Words{"remote", "set-head", "origin", "--auto"}),
              words.end());
    EXPECT_EQ(words.back(), (Words{"checkout", "trunk"}));
    // Nothing changes on the next call.
    EXPECT_EQ(recorded.client.followDefaultBranch(fixture.clone), std::nullopt);
}

TEST(GitClientDefaultBranch, LeavesAFeatureCheckoutAlone) {
    RemoteFixture fixture;
    fixture.sandbox.git(fixture.clone.path, {"checkout", "-q", "-b", "feature"});
    moveRemoteHeadToTrunk(fixture);
    RecordedClient recorded;
    EXPECT_EQ(recorded.client.followDefaultBranch(fixture.clone),
              (GitClient::DefaultBranchMove{"main", "trunk"}));
    EXPECT_EQ(GitClient::headFileBranch(fixture.clone.path), "feature");
}

TEST(GitClientDefaultBranch, LocalFallbackNamingTheSameBranchIsNoMove) {
    RemoteFixture fixture;
    fixture.sandbox.git(fixture.clone.path, {"remote", "set-head", "origin", "-d"});
    RecordedClient recorded;
    EXPECT_EQ(recorded.client.defaultBaseRef(fixture.clone), "main");
    EXPECT_EQ(recorded.client.followDefaultBranch(fixture.clone), std::nullopt);
    EXPECT_EQ(recorded.client.defaultBaseRef(fixture.clone), "origin/main");
}

TEST(GitClientDefaultBranch, NoBaseBeforeMeansNoMove) {
    RemoteFixture fixture;
    fixture.sandbox.git(fixture.clone.path, {"remote", "set-head", "origin", "-d"});
    fixture.sandbox.git(fixture.clone.path, {"branch", "-m", "main", "local"});
    RecordedClient recorded;
    EXPECT_EQ(recorded.client.followDefaultBranch(fixture.clone), std::nullopt);
    EXPECT_EQ(recorded.client.defaultBaseRef(fixture.clone), "origin/main");
}

TEST(GitClientDefaultBranch, OfflineBeforeTheFetch) {
    RemoteFixture fixture;
    auto runner = std::make_shared<RecordingRunner>();
    GitClient client(runner, [] { return false; });
    EXPECT_THROW(client.followDefaultBranch(fixture.clone), OfflineError);
}

TEST(GitClientCheckoutAndPull, FastForwardsTheDefaultBranch) {
    RemoteFixture fixture;
    auto& sandbox = fixture.sandbox;
    sandbox.git(fixture.clone.path, {"checkout", "-q", "-b", "feature"});
    auto pushed = sandbox.commitFile(fixture.seed.path, "x", "x", "X");
    sandbox.git(fixture.seed.path, {"push", "-q", "origin", "main"});
    RecordedClient recorded;
    recorded.client.checkoutAndPullDefault(fixture.clone.path, "main");
    EXPECT_EQ(recorded.runner->gitWords(),
              (std::vector<Words>{
                  {"fetch", "origin"}, {"checkout", "main"}, {"pull", "--ff-only", "origin", "main"}}));
    EXPECT_EQ(GitClient::headFileBranch(fixture.clone.path), "main");
    EXPECT_EQ(sandbox.head(fixture.clone.path), pushed);
}

TEST(GitClientCheckoutAndPull, DivergedBranchIsRefusedByGit) {
    RemoteFixture fixture;
    auto& sandbox = fixture.sandbox;
    sandbox.commitFile(fixture.clone.path, "local", "l", "Local");
    sandbox.commitFile(fixture.seed.path, "remote", "r", "Remote");
    sandbox.git(fixture.seed.path, {"push", "-q", "origin", "main"});
    RecordedClient recorded;
    try {
        recorded.client.checkoutAndPullDefault(fixture.clone.path, "main");
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git pull --ff-only origin main");
    }
    EXPECT_THROW(recorded.client.checkoutAndPullDefault(fixture.clone.path, "--orphan"), GitInputError);
}

TEST(GitClientCheckoutAndPull, OfflineBeforeAnythingRuns) {
    RemoteFixture fixture;
    auto runner = std::make_shared<RecordingRunner>();
    GitClient client(runner, [] { return false; });
    try {
        client.checkoutAndPullDefault(fixture.clone.path, "main");
        FAIL();
    } catch (const OfflineError& error) {
        EXPECT_EQ(error.operation(), "git fetch");
    }
    EXPECT_TRUE(runner->commands().empty());
}

} // namespace
