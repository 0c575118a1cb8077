/*
 * Checks how GitClient adopts a fork as a branch's remote, which address and owner it then
 * reports, and how it removes such remotes once nothing uses them. The fixture builds an upstream,
 * a fork and a recorded working clone from local folders, and its runner records the client's
 * commands but not the sandbox's own. Adoption writes both git configuration and the host's
 * record; lookups go by the record, so later edits to the configuration do not change them.
 * Clean-up goes by the configuration and a mark left on adopted remotes. The last test scripts
 * git's exit codes to cover listings that fail.
 */
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ScratchGit.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::RecordedClient;

// Member order matters: makeWork runs as an initialiser and uses the sandbox, upstream and fork,
// so these must be declared before work.
class ForksTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    RecordedClient recorded;
    const GitClient& client = recorded.client;
    std::string upstream = sandbox.makeBareRemote("upstream.git");
    std::string fork = sandbox.makeBareRemote("fork.git");
    std::string work = makeWork();

    std::string makeWork() {
        auto seed = sandbox.makeRepository("seed");
        sandbox.git(seed.path, {"remote", "add", "origin", upstream});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        // The fork receives main's commit under the name feature and has no main. Adoption
        // therefore has a branch to fetch that upstream lacks.
        sandbox.git(seed.path, {"push", "-q", fork, "main:feature"});
        auto path = sandbox.cloneRepository(upstream, "work").path;
        // The user recorded where the clone comes from.
        sandbox.record(path);
        // The branch is created locally without an upstream, so it has no remote settings until a
        // test or an adoption writes them.
        sandbox.git(path, {"checkout", "-q", "-b", "feature"});
        return path;
    }

    // A clone whose origin the user recorded as GitHub's upstream-owner/repo, on branch feature.
    std::string recordedOnGitHub() const {
        auto path = sandbox.cloneRepository(upstream, "on-github").path;
        sandbox.git(path, {"checkout", "-q", "-b", "feature"});
        // The clone is made from a local folder and then given the GitHub address before it is
        // recorded, so the record holds that address without any network access.
        sandbox.git(path, {"remote", "set-url", "origin", "https://github.com/upstream-owner/repo.git"});
        sandbox.record(path);
        return path;
    }

    // Returns every value of the key with a newline after each, and an empty string when the key
    // is unset, since git then prints nothing.
    std::string config(const std::string& key) const {
        auto result = testing::runGit(work, {"config", "--get-all", key});
        return result.output;
    }
    std::vector<std::vector<std::string>> ranWords() const { return recorded.runner->gitWords(); }
    // Matches a command's first word, or the word after "remote", so ran("add") also finds "git
    // remote add".
    bool ran(const std::string& first) const {
        for (const auto& words : ranWords())
            if (words[0] == first || (words.size() > 1 && words[0] == "remote" && words[1] == first))
                return true;
        return false;
    }
    // A remote with exactly the settings adoption writes, used by nothing.
    void addMarkedRemote(const std::string& name, const std::string& url) const {
        sandbox.git(work, {"remote", "add", name, url});
        sandbox.git(work, {"config", "--local", "remote." + name + ".corvanta-created-url", url});
    }
    bool hasRemote(const std::string& name) const {
        return sandbox.git(work, {"remote"}).find(name + "\n") != std::string::npos;
    }
};

// The answer comes from what adoption recorded, so it is empty before an adoption and stays
// "fork-owner" when the branch's pushRemote is changed afterwards. A branch name with a leading
// dash has no remote.
TEST_F(ForksTest, BranchRemoteIsTheOneTheHostAdopted) {
    EXPECT_EQ(client.branchRemote(work, "feature"), std::nullopt);
    // The branch's own settings, which an agent writes, choose nothing.
    sandbox.git(work, {"config", "branch.feature.remote", "origin"});
    sandbox.git(work, {"config", "branch.feature.pushRemote", "git@github.com:someone/repo.git"});
    EXPECT_EQ(client.branchRemote(work, "feature"), std::nullopt);
    client.adoptRemote("fork-owner", fork, "feature", work);
    EXPECT_EQ(client.branchRemote(work, "feature"), "fork-owner");
    sandbox.git(work, {"config", "branch.feature.pushRemote", "origin"});
    EXPECT_EQ(client.branchRemote(work, "feature"), "fork-owner");
    EXPECT_EQ(client.branchRemote(work, "-feature"), std::nullopt);
}

// Both values of the last argument give the recorded address, even after the push and fetch
// addresses in the repository's configuration are changed. A name without a record, or one shaped
// like an option, gives nothing.
TEST_F(ForksTest, RemoteURLsAreTheRecordedOnes) {
    EXPECT_EQ(client.remoteURL("origin", work, false), upstream);
    EXPECT_EQ(client.remoteURL("origin", work, true), upstream);
    sandbox.git(work, {"remote", "set-url", "--add", "--push", "origin", "https://github.com/a/b.git"});
    sandbox.git(work, {"remote", "set-url", "origin", "https://github.com/c/d.git"});
    EXPECT_EQ(client.remoteURL("origin", work, true), upstream);
    EXPECT_EQ(client.remoteURL("origin", work, false), upstream);
    EXPECT_EQ(client.remoteURL("missing", work, false), std::nullopt);
    EXPECT_EQ(client.remoteURL("--all", work, false), std::nullopt);
}

TEST_F(ForksTest, HeadOwnerIsCachedUntilTheConfigurationChanges) {
    auto onGitHub = recordedOnGitHub();
    // Clears what setting up may have run, so the check below sees just the commands of the first
    // lookup.
    recorded.runner->clear();
    // No remote has been adopted for the branch yet, so the owner is taken from the recorded
    // origin, upstream-owner/repo.
    EXPECT_EQ(client.headOwner(onGitHub, "feature"), "upstream-owner");
    EXPECT_FALSE(ranWords().empty());

    recorded.runner->clear();
    EXPECT_EQ(client.headOwner(onGitHub, "feature"), "upstream-owner");
    EXPECT_TRUE(ranWords().empty());

    // The fork the host adopted for the branch. The configuration's time stamp must change for the
    // cache to notice.
    auto mirror = RepositoryMirror::of(client, onGitHub);
    ASSERT_TRUE(mirror);
    // Written straight into the record instead of through adoptRemote, which would have to fetch
    // from this address.
    mirror->recordRemote("fork-owner", "git@github.com:fork-owner/repo.git");
    mirror->recordBranchRemote("feature", "fork-owner");
    std::filesystem::last_write_time(onGitHub + "/.git/config",
                                     std::filesystem::last_write_time(onGitHub + "/.git/config") +
                                         std::chrono::seconds(5));
    recorded.runner->clear();
    // The branch's own recorded remote now goes before origin. The owner is also read from the
    // git@host:owner/repo form of address.
    EXPECT_EQ(client.headOwner(onGitHub, "feature"), "fork-owner");
    EXPECT_FALSE(ranWords().empty());
}

TEST_F(ForksTest, HeadOwnerIsTheRecordsAndAFolderWithoutARecordHasNone) {
    auto onGitHub = recordedOnGitHub();
    // A folder inside the checkout is no repository the host recorded: git's answer for it counts for
    // nothing, and nothing runs.
    auto inside = onGitHub + "/sub";
    // The folder really exists inside a checkout, where plain git would find the enclosing
    // repository and answer for it.
    std::filesystem::create_directories(inside);
    recorded.runner->clear();
    EXPECT_EQ(client.headOwner(inside, "feature"), std::nullopt);
    EXPECT_TRUE(ranWords().empty());
    // What the repository's configuration says later changes nothing.
    sandbox.git(onGitHub, {"config", "branch.main.remote", "origin"});
    sandbox.git(onGitHub, {"remote", "set-url", "origin", "https://gitlab.com/x/y.git"});
    // No remote was adopted for main, so the recorded origin decides, and neither the new branch
    // setting nor the new address counts.
    EXPECT_EQ(client.headOwner(onGitHub, "main"), "upstream-owner");
}

// The mark holds the address the remote was created with, which lets clean-up tell later whether
// the remote is its own and still unchanged. The tracking ref at the end shows that the fork was
// really fetched. Git ignores case in the last part of a key, so pushremote and pushRemote are one
// setting.
TEST_F(ForksTest, AdoptingAURLAddsAMarkedRemoteAndPointsTheBranchAtIt) {
    client.adoptRemote("fork-owner", fork, "feature", work);
    EXPECT_EQ(config("remote.fork-owner.url"), fork + "\n");
    EXPECT_EQ(config("remote.fork-owner.fetch"), "+refs/heads/*:refs/remotes/fork-owner/*\n");
    EXPECT_EQ(config("remote.fork-owner.corvanta-created-url"), fork + "\n");
    EXPECT_EQ(config("branch.feature.remote"), "fork-owner\n");
    EXPECT_EQ(config("branch.feature.merge"), "refs/heads/feature\n");
    EXPECT_EQ(config("branch.feature.pushremote"), "fork-owner\n");
    EXPECT_TRUE(client.refExists(work, "refs/remotes/fork-owner/feature"));
}

// A remote that already has the name keeps its address and gets no mark, so clean-up will leave it
// alone. The record still maps the name to the fork.
TEST_F(ForksTest, AdoptingAnExistingNameLeavesThatRemoteButFetchesTheGivenAddress) {
    auto elsewhere = sandbox.makeBareRemote("elsewhere.git");
    sandbox.git(work, {"remote", "add", "fork-owner", elsewhere});
    client.adoptRemote("fork-owner", fork, "feature", work);
    EXPECT_EQ(config("remote.fork-owner.url"), elsewhere + "\n");
    EXPECT_EQ(config("remote.fork-owner.corvanta-created-url"), "");
    EXPECT_EQ(config("branch.feature.pushremote"), "fork-owner\n");
    EXPECT_EQ(client.remoteURL("fork-owner", work, true), fork);
    // Nothing was ever pushed to elsewhere, so this ref can only have come from the fork's
    // address.
    EXPECT_EQ(sandbox.head(work, "refs/remotes/fork-owner/feature"),
              sandbox.head(fork, "refs/heads/feature"));
    // The test's own "remote add" went through the sandbox and is not recorded; this is about the
    // client's commands.
    EXPECT_FALSE(ran("add"));
}

// Fixes the order of adoption: the marked remote is written first, then comes the fetch, and the
// branch is pointed at the remote only after the fetch succeeds. A failed fetch thus leaves a
// marked remote that no branch uses, and the branch's settings untouched.
TEST_F(ForksTest, AdoptingOfflineStopsAtTheFetch) {
    GitClient offline(recorded.runner, [] { return false; });
    try {
        offline.adoptRemote("fork-owner", fork, "feature", work);
        // Reached only if nothing was thrown; any other exception type escapes the handler and
        // fails the test.
        FAIL() << "expected OfflineError";
    } catch (const OfflineError& error) {
        EXPECT_EQ(error.operation(), "git fetch");
    }
    EXPECT_EQ(config("remote.fork-owner.corvanta-created-url"), fork + "\n");
    EXPECT_EQ(config("branch.feature.remote"), "");
    EXPECT_EQ(config("branch.feature.pushremote"), "");
}

// Names, addresses and branches are checked before the first command, as the empty recording at
// the end shows. A leading dash would read as an option, a line break could start a new
// configuration section, a leading plus means a forced update in a refspec, and ".." is git's
// range syntax.
TEST_F(ForksTest, OutsideNamesAndURLsAreRefused) {
    struct Case {
        std::string name;
        std::string url;
        std::string branch;
    };
    const Case cases[] = {
        {"-fork", fork, "feature"},
        {"fork owner", fork, "feature"},
        {"fork", "--upload-pack=touch x", "feature"},
        {"fork", "https://github.com/a/b\n[core]", "feature"},
        {"fork", "", "feature"},
        {"fork", fork, "-feature"},
        {"fork", fork, "+feature"},
        {"fork", fork, "a..b"},
    };
    for (const auto& example : cases)
        EXPECT_THROW(client.adoptRemote(example.name, example.url, example.branch, work), GitInputError)
            << example.name << " " << example.url << " " << example.branch;
    EXPECT_TRUE(ranWords().empty());
}

// With no marks present, the listing of marks is the last command: clean-up stops there without
// looking up branch settings or remotes.
TEST_F(ForksTest, CleanUpWithoutMarkedRemotesReadsOneListing) {
    client.removeUnusedForkRemotes(work);
    auto words = ranWords();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back(), (std::vector<std::string>{"config", "--local", "--null", "--get-regexp",
                                                      "^remote\\..*\\.corvanta-created-url$"}));
    // Joins the first two words, so "remote remove" appears as "remoteremove".
    for (const auto& each : words)
        EXPECT_NE(each[0] + (each.size() > 1 ? each[1] : ""), "remoteremove");
}

// Each kept remote has a different reason to stay: a branch pulls from it, a branch pushes to it,
// the push default names it by address, or its push address or fetch refspec no longer matches
// what adoption wrote. Being marked is needed for removal but is not enough.
TEST_F(ForksTest, CleanUpRemovesOnlyUnusedUnchangedMarkedRemotes) {
    addMarkedRemote("unused", "https://github.com/unused/repo.git");
    addMarkedRemote("tracked", "https://github.com/tracked/repo.git");
    sandbox.git(work, {"config", "branch.feature.remote", "tracked"});
    addMarkedRemote("pushed", "https://github.com/pushed/repo.git");
    sandbox.git(work, {"config", "branch.main.pushremote", "pushed"});
    addMarkedRemote("byurl", "https://github.com/byurl/repo.git");
    // The default is given as an address and not as a remote's name, so clean-up has to compare
    // addresses as well.
    sandbox.git(work, {"config", "remote.pushdefault", "https://github.com/byurl/repo.git"});
    addMarkedRemote("edited", "https://github.com/edited/repo.git");
    sandbox.git(work, {"remote", "set-url", "--add", "--push", "edited", "https://github.com/else/repo.git"});
    addMarkedRemote("refspec", "https://github.com/refspec/repo.git");
    sandbox.git(work, {"config", "remote.refspec.fetch", "+refs/heads/main:refs/remotes/refspec/main"});
    // Even with a mark equal to its address, origin must survive.
    sandbox.git(work, {"config", "--local", "remote.origin.corvanta-created-url", upstream});
    // Not added by this application: never removed.
    sandbox.git(work, {"remote", "add", "foreign", "https://github.com/foreign/repo.git"});
    addMarkedRemote("also-unused", "https://github.com/also/repo.git");

    client.removeUnusedForkRemotes(work);
    for (const char* kept : {"tracked", "pushed", "byurl", "edited", "refspec", "origin", "foreign"})
        EXPECT_TRUE(hasRemote(kept)) << kept;
    EXPECT_FALSE(hasRemote("unused"));
    EXPECT_FALSE(hasRemote("also-unused"));

    // Collects every "git remote" command, so the comparison also shows that no other subcommand
    // ran. The removals follow the order in which the remotes were added.
    std::vector<std::vector<std::string>> removals;
    for (const auto& words : ranWords())
        if (words[0] == "remote")
            removals.push_back(words);
    EXPECT_EQ(removals, (std::vector<std::vector<std::string>>{{"remote", "remove", "unused"},
                                                               {"remote", "remove", "also-unused"}}));
}

// Adoption points two settings at the remote, branch.feature.remote and branch.feature.pushremote.
// Both have to go before clean-up may remove it; --unset-upstream clears the first but not the
// second.
TEST_F(ForksTest, AnAdoptedRemoteIsRemovedOnceNothingUsesIt) {
    client.adoptRemote("fork-owner", fork, "feature", work);
    client.removeUnusedForkRemotes(work);
    EXPECT_TRUE(hasRemote("fork-owner"));

    sandbox.git(work, {"branch", "--unset-upstream", "feature"});
    sandbox.git(work, {"config", "--unset", "branch.feature.pushremote"});
    client.removeUnusedForkRemotes(work);
    EXPECT_FALSE(hasRemote("fork-owner"));
}

// "git config --get-regexp" exits with 1 when nothing matches, so for the listing of uses 1 means
// "unused", while 2 is a failure that proves nothing. The remote is removed only for {1, 0}: no
// use found and its settings read successfully. In the other cases it stays and nothing is thrown.
TEST(ForkCleanUp, AnUnexpectedListingEndsItQuietly) {
    using namespace std::string_literals;
    struct Case {
        int usedStatus;
        int settingsStatus;
        bool removes;
    };
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {2, 0, false}, {1, 1, false}};
    for (const auto& example : cases) {
        // The config listings are told apart by their pattern, the last word: first the marks,
        // then the branch settings, and anything else is the remote's own settings.
        auto runner = std::make_shared<testing::ScriptedRunner>([&](const std::vector<std::string>& words) {
            if (words[0] == "rev-parse")
                return testing::succeeded("/repo/.git\n");
            if (words[0] == "remote")
                return testing::succeeded("");
            auto pattern = words.back();
            // In the --null format a newline separates key from value and a zero byte ends the
            // entry. The s suffix is needed because a plain C string would end at that zero byte.
            if (pattern.ends_with("corvanta-created-url$"))
                return testing::succeeded("remote.f.corvanta-created-url\nu\0"s);
            if (pattern.starts_with("^(branch"))
                return ProcessResult{example.usedStatus,
                                     example.usedStatus == 0 ? "branch.x.remote\nf\0"s : ""s, "", false};
            // The text describes an unchanged adopted remote whatever the status is, so in {1, 1}
            // the exit code alone must stop the removal.
            return ProcessResult{example.settingsStatus,
                                 "remote.f.url\nu\0remote.f.fetch\n+refs/heads/*:refs/remotes/f/*\0"
                                 "remote.f.corvanta-created-url\nu\0"s,
                                 "", false};
        });
        GitClient client(runner, [] { return true; });
        client.removeUnusedForkRemotes("/repo");
        bool removed = false;
        for (const auto& words : runner->seen())
            removed = removed || words == std::vector<std::string>{"remote", "remove", "f"};
        EXPECT_EQ(removed, example.removes) << example.usedStatus << " " << example.settingsStatus;
    }
}

} // namespace
} // namespace corvanta
