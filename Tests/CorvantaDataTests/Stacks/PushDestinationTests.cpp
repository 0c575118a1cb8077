/*
 * Checks where a branch is pushed and which remote stands for a fork. The table tests treat
 * destinations and login names as plain values. The fixture tests build a real repository through
 * `BranchRig`, write a fork into the host's record, ask for the fork remote, and compare the
 * answer with the record and with git's own configuration. The record decides the answer, while
 * the settings in the repository, which an agent can change, do not. A branch has to exist and be
 * recorded before the question is asked.
 */
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;

TEST(PushDestinationTest, RemoteAndHead) {
    struct Case {
        PushDestination destination;
        std::string remote;
        std::string head;
    };
    // `contributorFork` takes the owner first and the remote's name second. With "carol" and
    // "carol-2" git pushes to the remote `carol-2`, but the head stays `carol:fix-login`, so a
    // numbered remote name must not reach the head.
    const Case cases[] = {
        {PushDestination::origin(), "origin", "fix-login"},
        {PushDestination::fork("alice"), "alice", "alice:fix-login"},
        {PushDestination::contributorFork("carol", "carol-2"), "carol-2", "carol:fix-login"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.destination.remote(), c.remote);
        EXPECT_EQ(c.destination.head("fix-login"), c.head);
    }
    // The kind of destination counts in the comparison, even where owner and remote name are the
    // same text.
    EXPECT_NE(PushDestination::fork("alice"), PushDestination::contributorFork("alice", "alice"));
}

TEST(PushDestinationTest, GitHubLoginSyntax) {
    // The last login is 39 characters long, the longest accepted here; the last text in the loop
    // below has 40 and is refused.
    for (const char* login :
         {"alice", "a", "Alice-B2", "x1-y2-z3", "abcdefghijabcdefghijabcdefghijabcdefghi"})
        EXPECT_TRUE(BranchOperations::isGitHubLogin(login)) << login;
    // A text such as `--upload-pack=x` must fail because git could read it as an option if it
    // reached a command line.
    for (const char* text : {"", "-alice", "alice-", "al_ice", "al.ice", "al ice", "--upload-pack=x", "älice",
                             "abcdefghijabcdefghijabcdefghijabcdefghij"})
        EXPECT_FALSE(BranchOperations::isGitHubLogin(text)) << text;
}

class ForkRemoteTest : public ::testing::Test {
protected:
    BranchRig rig;

    void SetUp() override { rig.branch("feature"); }

    RepositoryMirror mirror() const { return rig.sandbox.record(rig.path); }
    // The host's record sends `branch` to a fork by its address, which it recorded as `name`.
    void recordBranchAddress(const std::string& name, const std::string& url,
                             const std::string& branch = "feature") const {
        // The name is recorded first, then the branch is pointed at the bare address instead of
        // that name. This is the state that `forkRemote` has to turn into a named remote.
        rig.recordFork(name, url);
        mirror().recordBranchRemote(branch, url);
    }
    std::optional<std::string> configured(const std::string& key) const {
        // With `--default ""` git succeeds and prints an empty line for a missing key, so an unset
        // key does not count as a failed command. A key set to an empty value therefore also reads
        // as `nullopt`.
        auto result = rig.sandbox.git(rig.path, {"config", "--default", "", "--get", key});
        auto value = GitClient::trimmed(result);
        return value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
};

TEST_F(ForkRemoteTest, AFreeOwnerNameIsAdoptedAndFetched) {
    auto url = rig.githubFork("alice");
    // The fork must already hold the branch, because the adoption fetches it and the tracking ref
    // is compared further down.
    rig.git({"push", "-q", url, "feature"});
    recordBranchAddress("contribution", url);

    // The first field is the owner, the second the remote to use. No remote called `alice` is
    // recorded yet, so the owner's name is taken and `contribution` is passed over.
    EXPECT_EQ(rig.ops.forkRemote(rig.path, "feature"), (ForkRemote{"alice", "alice"}));
    EXPECT_EQ(mirror().remoteURL("alice"), url);
    EXPECT_EQ(mirror().branchRemote("feature"), "alice");
    EXPECT_EQ(configured("remote.alice.url"), url);
    // This key marks a remote that the adoption created. The next test relies on its absence to
    // show that a remote added by someone else was left alone.
    EXPECT_EQ(configured("remote.alice.corvanta-created-url"), url);
    EXPECT_EQ(configured("branch.feature.pushremote"), "alice");
    EXPECT_EQ(configured("branch.feature.remote"), "alice");
    EXPECT_EQ(rig.tip("refs/remotes/alice/feature"), rig.tip("feature"));
    EXPECT_EQ(rig.ops.pushDestination(rig.worktree()), PushDestination::contributorFork("alice", "alice"));
}

// Offline, the adoption's fetch fails; the remote recorded with the address is still the answer.
TEST_F(ForkRemoteTest, TakenNamesCountFromTwo) {
    const std::string url = "https://github.com/alice/repo.git";
    const std::string third = "https://github.com/alice/third.git";
    auto offline = rig.operations(GitClient(rig.recorded.runner, [] { return false; }));
    rig.branch("second");
    // `alice` now belongs to another address. The branch `feature` finds its own address already
    // recorded as `alice-2` and reuses it; `second` has a third address, finds both names taken
    // and gets `alice-3`.
    rig.recordFork("alice", "https://github.com/alice/other.git");
    recordBranchAddress("alice-2", url);
    recordBranchAddress("contribution", third, "second");
    // Remotes of those names in the repository itself, which an agent may have added, decide nothing.
    rig.git({"remote", "add", "alice-3", "https://github.com/mallory/repo.git"});

    EXPECT_EQ(offline.readForkRemote(rig.path, "feature"), (ForkRemote{"alice", "alice-2"}));
    EXPECT_EQ(mirror().remoteURL("alice-2"), url);
    EXPECT_EQ(configured("remote.alice-2.url"), url);

    EXPECT_EQ(offline.readForkRemote(rig.path, "second"), (ForkRemote{"alice", "alice-3"}));
    EXPECT_EQ(mirror().remoteURL("alice-3"), third);
    // The repository's own `alice-3` keeps its address and gets no creation mark, although the
    // record now uses the same name for another fork.
    EXPECT_EQ(configured("remote.alice-3.url"), "https://github.com/mallory/repo.git");
    EXPECT_EQ(configured("remote.alice-3.corvanta-created-url"), std::nullopt);
    auto recorded = mirror().remotes();
    // Sorting keeps the comparison independent of the order in which the record lists its remotes.
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<std::string>{"alice", "alice-2", "alice-3", "contribution", "origin"}));
}

TEST_F(ForkRemoteTest, AFailedAdoptionFallsBackToTheAddress) {
    const std::string url = "https://github.com/alice/repo.git";
    recordBranchAddress("contribution", url);
    // A held lock on the record makes recording the remote fail.
    testing::writeFile(mirror().path() + "/config.lock", "");
    // Without a usable name the address itself takes the remote's place, which git accepts
    // wherever it accepts a remote name.
    EXPECT_EQ(rig.ops.readForkRemote(rig.path, "feature"), (ForkRemote{"alice", url}));
    EXPECT_EQ(rig.remotes(), (std::vector<std::string>{"origin"}));
}

TEST(ForkRemoteCasesTest, BranchesThatPushToNoFork) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
    };
    const Case cases[] = {
        {"no remote", {}},
        {"origin", {{"branch.feature.remote", "origin"}}},
        {"push remote origin before a fork",
         {{"branch.feature.remote", "fork"}, {"branch.feature.pushremote", "origin"}}},
        {"another host", {{"branch.feature.remote", "https://gitlab.com/alice/repo.git"}}},
        {"owner no login", {{"branch.feature.remote", "https://github.com/--upload-pack=x/repo.git"}}},
        {"owner with a dot", {{"branch.feature.remote", "git@github.com:al.ice/repo.git"}}},
    };
    for (const auto& c : cases) {
        BranchRig fresh;
        fresh.branch("feature");
        // The remote exists so that the third case has a real fork to name. It also has to be the
        // sole extra remote afterwards, which shows that asking creates nothing.
        fresh.git({"remote", "add", "fork", "https://github.com/carol/repo.git"});
        for (const auto& [key, value] : c.settings)
            fresh.git({"config", key, value});
        EXPECT_EQ(fresh.ops.forkRemote(fresh.path, "feature"), std::nullopt) << c.name;
        EXPECT_EQ(fresh.remotes(), (std::vector<std::string>{"fork", "origin"})) << c.name;
    }
}

TEST_F(ForkRemoteTest, NamedRemotes) {
    rig.branch("other");
    // The owner comes from a GitHub address, here `carol` from the form with a colon. The address
    // on `example.com` gives no GitHub owner, so the remote's name `mirror` serves as the owner
    // too.
    rig.recordFork("upstream-fork", "git@github.com:carol/repo.git", "feature");
    rig.recordFork("mirror", "https://example.com/carol/repo.git", "other");
    // The branches' own settings, which an agent writes, choose nothing.
    rig.git({"remote", "add", "upstream-fork", "git@github.com:mallory/repo.git"});
    rig.git({"config", "branch.other.pushremote", "origin"});
    EXPECT_EQ(rig.ops.forkRemote(rig.path, "feature"), (ForkRemote{"carol", "upstream-fork"}));
    EXPECT_EQ(rig.ops.forkRemote(rig.path, "other"), (ForkRemote{"mirror", "mirror"}));
}

TEST_F(ForkRemoteTest, AnswersHoldUntilTheConfigurationChanges) {
    rig.recordFork("carol", "https://github.com/carol/repo.git", "feature");
    // Runs of git that read the feature branch's recorded remote.
    auto reads = [&] {
        std::size_t count = 0;
        // A run adds 1 when it holds both words and 0 otherwise. The spelling `pushRemote`
        // matters: git ignores case in this key, but the comparison here does not.
        for (const auto& words : rig.commands("config"))
            count += std::find(words.begin(), words.end(), "--get") != words.end() &&
                     std::find(words.begin(), words.end(), "branch.feature.pushRemote") != words.end();
        return count;
    };

    rig.forgetCommands();
    EXPECT_EQ(rig.ops.forkRemote(rig.path, "feature"), (ForkRemote{"carol", "carol"}));
    EXPECT_EQ(reads(), 1u);
    // A copy of the service shares the answers.
    auto copy = rig.ops;
    EXPECT_EQ(copy.forkRemote(rig.path, "feature"), (ForkRemote{"carol", "carol"}));
    // The blocker needs the same answer about `feature` and takes it from the shared cache, so the
    // count stays at 1.
    EXPECT_EQ(rig.ops.stackingBlocker({"main", "feature"}, rig.path), std::string(Stacks::acrossForks));
    EXPECT_EQ(reads(), 1u);

    // A changed configuration is read again; what it says does not move the branch off its fork.
    rig.waitForConfigurationClock();
    rig.git({"config", "branch.feature.pushRemote", "origin"});
    EXPECT_EQ(rig.ops.forkRemote(rig.path, "feature"), (ForkRemote{"carol", "carol"}));
    EXPECT_EQ(reads(), 2u);

    // The host adopting another fork for the branch is seen at once.
    auto dave = rig.githubFork("dave");
    // The branch is pushed before the adoption so that there is something to fetch from the new
    // fork. The wait then separates the coming change from the state that was read last.
    rig.git({"push", "-q", dave, "feature"});
    rig.waitForConfigurationClock();
    rig.ops.git.adoptRemote("dave", dave, "feature", rig.path);
    EXPECT_EQ(rig.ops.forkRemote(rig.path, "feature"), (ForkRemote{"dave", "dave"}));
    EXPECT_EQ(reads(), 3u);
    // `main` has no recorded fork and an empty list has no branches, so neither is blocked, even
    // while `feature` belongs to one.
    EXPECT_EQ(rig.ops.stackingBlocker({"main"}, rig.path), std::nullopt);
    EXPECT_EQ(rig.ops.stackingBlocker({}, rig.path), std::nullopt);
}

TEST(ForkRemoteCasesTest, DestinationWithoutAFork) {
    struct Case {
        std::optional<std::string> permission;
        std::optional<std::string> login;
        PushDestination expected;
    };
    // A fork is chosen when the permission is known to be too low and the login is known. If
    // either is missing, the answer falls back to origin.
    const Case cases[] = {
        {"WRITE", "alice", PushDestination::origin()},
        {"READ", "alice", PushDestination::fork("alice")},
        {"READ", std::nullopt, PushDestination::origin()},
        {std::nullopt, "alice", PushDestination::origin()}, // permission unreadable
    };
    for (const auto& c : cases) {
        BranchRig fresh;
        fresh.branch("feature");
        if (c.permission)
            fresh.permission(*c.permission);
        if (c.login)
            fresh.login(*c.login);
        EXPECT_EQ(fresh.ops.pushDestination(fresh.worktree()), c.expected);
        EXPECT_EQ(fresh.remotes(), (std::vector<std::string>{"origin"})); // nothing created
    }
}

TEST_F(ForkRemoteTest, DefaultBranchName) {
    EXPECT_EQ(rig.ops.defaultBranchName(rig.repository), "main");
    // With `main` renamed to `trunk`, the answer is `nullopt` and not the name of whatever branch
    // is there.
    auto bare = rig.sandbox.makeRepository("bare-history");
    rig.git(bare.path, {"branch", "-m", "main", "trunk"});
    EXPECT_EQ(rig.ops.defaultBranchName(bare), std::nullopt);
}

} // namespace
} // namespace corvanta
