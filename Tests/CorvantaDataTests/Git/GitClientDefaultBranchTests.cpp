/*
 * Runs GitClient against real repositories in a sandbox and checks how it fetches, follows a
 * default branch that moved on the remote, and checks out and fast-forwards the default branch.
 * Most tests use a bare remote, a seed that pushes to it and a clone that the client works on, so
 * news reaches the clone only when the client fetches. A recording runner keeps the commands that
 * ran, and the tests compare their git words with the expected ones. RepositoryFacts is shared
 * state that several tests fill before a call and read after it. Offline cases give the client a
 * reachability function that returns false.
 */
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Words = std::vector<std::string>;

// A bare remote with main and a clone of it.
struct RemoteFixture {
    // The order of the members matters: remote and seed are made by calls on sandbox, so it has to
    // be declared before them.
    GitSandbox sandbox;
    std::string remote = sandbox.makeBareRemote("remote.git");
    Repository seed = sandbox.makeRepository("seed");
    Repository clone;

    // The seed's main has to be pushed before the clone is made. Cloning the remote while it is
    // still empty would give a repository without a commit and without origin/main.
    RemoteFixture() {
        sandbox.git(seed.path, {"remote", "add", "origin", remote});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        clone = sandbox.cloneRepository(remote, "clone");
        sandbox.record(clone.path);
    }

    // Gives the first recorded fetch, or an empty list if none ran, so a missing fetch shows up as
    // a failed comparison in the caller.
    Words fetchWords(const RecordingRunner& runner) const {
        for (const auto& words : runner.gitWords())
            if (words.front() == "fetch")
                return words;
        return {};
    }
};

TEST(GitClientFetch, FetchesOriginWithPruningInTheMirror) {
    RemoteFixture fixture;
    // Committed after the clone was made, so the clone's origin/main is one commit behind until
    // the client brings it in.
    auto pushed = fixture.sandbox.commitFile(fixture.seed.path, "x", "x", "X");
    fixture.sandbox.git(fixture.seed.path, {"push", "-q", "origin", "main"});
    // A made-up answer that the fetch has to drop; the last check of this test looks for that.
    RepositoryFacts::shared().rememberBaseRef("stale", fixture.clone.path);
    RecordedClient recorded;
    recorded.client.fetch(fixture.clone.path);
    EXPECT_EQ(fixture.fetchWords(*recorded.runner), (Words{"fetch", "--prune", "--multiple", "origin"}));
    // The network run is the host's, in its own mirror, never in the repository.
    auto mirror = RepositoryMirror::pathFor(recorded.client.mirrors, fixture.clone.path);
    for (const auto& command : recorded.runner->commands())
        if (auto words = gitWordsOf(command); words && words->front() == "fetch") {
            // The git words begin at the subcommand, so the search goes through the whole command,
            // where a path placed ahead of the subcommand would show too. Only an argument equal
            // to the path counts as a hit.
            EXPECT_EQ(std::find(command.begin(), command.end(), fixture.clone.path), command.end());
        }
    EXPECT_TRUE(std::filesystem::is_directory(mirror));
    // Although the network run happened in the mirror, its result has to arrive in the
    // repository's own remote-tracking ref.
    EXPECT_EQ(fixture.sandbox.head(fixture.clone.path, "origin/main"), pushed);
    EXPECT_EQ(fixture.sandbox.git(fixture.clone.path, {"symbolic-ref", "refs/remotes/origin/HEAD"}),
              "refs/remotes/origin/main\n");
    EXPECT_EQ(RepositoryFacts::shared().baseRef(fixture.clone.path), std::nullopt);
}

TEST(GitClientFetch, FetchesOnlyRecordedRemotesThatCheckedOutBranchesUse) {
    RemoteFixture fixture;
    auto& sandbox = fixture.sandbox;
    auto& path = fixture.clone.path;
    auto fork = sandbox.makeBareRemote("fork.git");
    // Pushed by path, because the seed has no remote for the fork.
    sandbox.git(fixture.seed.path, {"push", "-q", fork, "main"});
    RecordedClient recorded;
    // Both remotes are adopted with the same address and branch, so the only thing that tells fork
    // from idle below is whether a checked-out branch uses them.
    recorded.client.adoptRemote("fork", fork, "main", path);
    recorded.client.adoptRemote("idle", fork, "main", path);
    // Checked out in a worktree: tracks fork, and pushes to a remote the host never recorded.
    for (const char* name : {"other", "mine"})
        sandbox.git(path, {"remote", "add", name, fixture.remote});
    recorded.client.createWorktree(fixture.clone, "work", sandbox / "work", std::nullopt);
    sandbox.git(path, {"config", "branch.work.remote", "fork"});
    sandbox.git(path, {"config", "branch.work.merge", "refs/heads/main"});
    sandbox.git(path, {"config", "branch.work.pushRemote", "mine"});
    // Not checked out anywhere: its remote stays out.
    sandbox.git(path, {"checkout", "-q", "--detach"});
    // With HEAD detached, main is not checked out in any worktree, so naming idle here must not
    // pull it into the fetch.
    sandbox.git(path, {"config", "branch.main.remote", "idle"});

    // Drops the commands of the adoptions and of the worktree, so that the first fetch found below
    // is the one under test.
    recorded.runner->clear();
    recorded.client.fetch(path);
    // Origin comes first even though no checked-out branch names it any more. Fork follows because
    // of work; mine is left out although work pushes to it, since it was added with plain git and
    // not adopted.
    EXPECT_EQ(fixture.fetchWords(*recorded.runner),
              (Words{"fetch", "--prune", "--multiple", "origin", "fork"}));
}

// A repository without origin is not an error: the call returns normally, runs no fetch and does
// not even create the mirror folder.
TEST(GitClientFetch, NothingToFetchWithoutOrigin) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    recorded.client.fetch(repository.path);
    for (const auto& words : recorded.runner->gitWords())
        EXPECT_NE(words.front(), "fetch");
    EXPECT_FALSE(
        std::filesystem::exists(RepositoryMirror::pathFor(recorded.client.mirrors, repository.path)));
}

TEST(GitClientFetch, OfflineFetchTouchesNothing) {
    RemoteFixture fixture;
    RepositoryFacts::shared().rememberBaseRef("origin/main", fixture.clone.path);
    auto runner = std::make_shared<RecordingRunner>();
    // The second argument tells the client whether the network can be reached; false makes it
    // offline from the start.
    GitClient client(runner, [] { return false; });
    try {
        client.fetch(fixture.clone.path);
        FAIL();
    } catch (const OfflineError& error) {
        EXPECT_EQ(error.operation(), "git fetch");
    }
    EXPECT_TRUE(runner->commands().empty());
    // The remembered ref has to survive, unlike in the failing fetch below: an offline call stops
    // before it forgets anything.
    EXPECT_EQ(RepositoryFacts::shared().baseRef(fixture.clone.path),
              (RepositoryFacts::Answer{"origin/main"}));
}

TEST(GitClientFetch, FailingFetchThrowsAndTheBaseRefStaysForgotten) {
    RemoteFixture fixture;
    // The recorded origin is gone.
    std::filesystem::remove_all(fixture.remote);
    RepositoryFacts::shared().rememberBaseRef("origin/main", fixture.clone.path);
    RecordedClient recorded;
    try {
        recorded.client.fetch(fixture.clone.path);
        FAIL();
    } catch (const CommandError& error) {
        // The error carries the git words without the fixed settings that the client puts in front
        // of them.
        EXPECT_EQ(error.command, "git fetch --prune --multiple origin");
    }
    // Forgetting does not depend on success: the old answer is gone even though the fetch failed.
    EXPECT_EQ(RepositoryFacts::shared().baseRef(fixture.clone.path), std::nullopt);
}

// Points the remote's HEAD at a new branch trunk.
void moveRemoteHeadToTrunk(RemoteFixture& fixture) {
    // Trunk is created from main first, because symbolic-ref would also accept a branch that does
    // not exist and leave the remote's HEAD dangling.
    fixture.sandbox.git(fixture.seed.path, {"push", "-q", "origin", "main:trunk"});
    fixture.sandbox.git(fixture.remote, {"symbolic-ref", "HEAD", "refs/heads/trunk"});
}

TEST(GitClientDefaultBranch, FollowsOriginAndMovesTheMainCheckout) {
    RemoteFixture fixture;
    moveRemoteHeadToTrunk(fixture);
    RecordedClient recorded;
    // The clone has main checked out, the old default, so this call both reports the move and
    // switches the checkout.
    auto move = recorded.client.followDefaultBranch(fixture.clone);
    EXPECT_EQ(move, (GitClient::DefaultBranchMove{"main", "trunk"}));
    EXPECT_EQ(GitClient::headFileBranch(fixture.clone.path), "trunk");
    EXPECT_EQ(recorded.client.defaultBaseRef(fixture.clone), "origin/trunk");
    auto words = recorded.runner->gitWords();
    EXPECT_NE(std::find(words.begin(), words.end(), Words{"remote", "set-head", "origin", "--auto"}),
              words.end());
    EXPECT_NE(std::find(words.begin(), words.end(),
                        Words{"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/trunk"}),
              words.end());
    // The checkout comes last, after the fetch has brought origin/trunk. The clone has no local
    // trunk yet, so git creates it from that remote branch.
    EXPECT_EQ(words.back(), (Words{"checkout", "trunk"}));
    // Nothing changes on the next call.
    EXPECT_EQ(recorded.client.followDefaultBranch(fixture.clone), std::nullopt);
}

TEST(GitClientDefaultBranch, LeavesAFeatureCheckoutAlone) {
    RemoteFixture fixture;
    fixture.sandbox.git(fixture.clone.path, {"checkout", "-q", "-b", "feature"});
    moveRemoteHeadToTrunk(fixture);
    RecordedClient recorded;
    // The move is still reported as main to trunk; only the checkout is spared, because feature
    // was not the old default.
    EXPECT_EQ(recorded.client.followDefaultBranch(fixture.clone),
              (GitClient::DefaultBranchMove{"main", "trunk"}));
    EXPECT_EQ(GitClient::headFileBranch(fixture.clone.path), "feature");
}

TEST(GitClientDefaultBranch, LocalFallbackNamingTheSameBranchIsNoMove) {
    RemoteFixture fixture;
    // Deletes origin/HEAD in the clone, so the default base can no longer be read from it and
    // falls back to the local main.
    fixture.sandbox.git(fixture.clone.path, {"remote", "set-head", "origin", "-d"});
    RecordedClient recorded;
    EXPECT_EQ(recorded.client.defaultBaseRef(fixture.clone), "main");
    // The base ref changes from main to origin/main here, but both name the branch main, so no
    // move is reported.
    EXPECT_EQ(recorded.client.followDefaultBranch(fixture.clone), std::nullopt);
    EXPECT_EQ(recorded.client.defaultBaseRef(fixture.clone), "origin/main");
}

TEST(GitClientDefaultBranch, NoBaseBeforeMeansNoMove) {
    RemoteFixture fixture;
    fixture.sandbox.git(fixture.clone.path, {"remote", "set-head", "origin", "-d"});
    // With origin/HEAD deleted and main renamed, the local fallback finds nothing either. There is
    // no old name to move from, yet the call still restores origin/HEAD, as the last check shows.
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
    auto words = recorded.runner->gitWords();
    // Stops the test here if fewer than two commands ran, since size() - 2 would wrap around and
    // index far out of range.
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(fixture.fetchWords(*recorded.runner), (Words{"fetch", "--prune", "--multiple", "origin"}));
    // The checkout has to come before the merge, which moves whatever branch is checked out; the
    // other way round, feature would be moved. The full ref name keeps a local branch called
    // origin/main from being taken instead.
    EXPECT_EQ(words[words.size() - 2], (Words{"checkout", "main"}));
    EXPECT_EQ(words.back(), (Words{"merge", "--ff-only", "refs/remotes/origin/main"}));
    EXPECT_EQ(GitClient::headFileBranch(fixture.clone.path), "main");
    EXPECT_EQ(sandbox.head(fixture.clone.path), pushed);
}

TEST(GitClientCheckoutAndPull, DivergedBranchIsRefusedByGit) {
    RemoteFixture fixture;
    auto& sandbox = fixture.sandbox;
    // One commit on each side of the same parent makes a fast-forward impossible, so the fetch and
    // the checkout succeed and the merge is the step that fails.
    sandbox.commitFile(fixture.clone.path, "local", "l", "Local");
    sandbox.commitFile(fixture.seed.path, "remote", "r", "Remote");
    sandbox.git(fixture.seed.path, {"push", "-q", "origin", "main"});
    RecordedClient recorded;
    try {
        recorded.client.checkoutAndPullDefault(fixture.clone.path, "main");
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git merge --ff-only refs/remotes/origin/main");
    }
    // A name that starts with a dash would reach git checkout as an option, so it is refused as
    // bad input and not as a failed command.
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
        // The operation named is the fetch, the first step of the call, not the checkout or the
        // merge.
        EXPECT_EQ(error.operation(), "git fetch");
    }
    EXPECT_TRUE(runner->commands().empty());
}

} // namespace
