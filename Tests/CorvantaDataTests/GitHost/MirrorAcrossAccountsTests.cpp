// The moves between the host's mirror and a repository of the shared workspace, across two real
// accounts: what lands in the shared repository is written by the sandbox account, and a fetch and
// a push of a session still reach the recorded remote.

#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"

#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

class MirrorAcrossAccountsTest : public testing::SandboxAccountsFixture {
protected:
    // Every file of the repository the sandbox account's, as a session's repository is.
    void handOverTree(const std::string& path) const {
        handOver(path);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            handOver(entry.path().string());
    }
    uid_t ownerOf(const std::string& path) const {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_uid;
    }

    struct SharedClone {
        std::string remote;
        std::string seed; // pushes to the remote
        std::string work; // the clone in the shared workspace
    };
    // A remote with the seed's main, cloned into the shared workspace and handed over. The host's own
    // git reads the repositories of the other account; the host's settings say so.
    SharedClone cloneIntoShared(testing::GitSandbox& git) const {
        git.git(git / "home", {"config", "--global", "safe.directory", "*"});
        SharedClone made{git.makeBareRemote("remote.git"), git.makeRepository("seed").path, shared + "/work"};
        git.git(made.seed, {"push", "-q", made.remote, "main"});
        git.git(shared, {"clone", "-q", made.remote, made.work});
        git.configure(made.work);
        handOverTree(made.work);
        return made;
    }

    // The host's client, its moves on the shared side run as the sandbox account.
    GitClient sandboxedClient() const {
        GitClient client(runner, [] { return true; });
        client.mirrors.sandboxPrefix = {"sudo", "-n", "-u", launcher.sandboxUser(), "/usr/bin/env"};
        return client;
    }
};

TEST_F(MirrorAcrossAccountsTest, TheSharedRepositorysSideRunsAsTheSandboxAccount) {
    testing::GitSandbox git;
    auto [remote, seed, work] = cloneIntoShared(git);

    auto client = sandboxedClient();
    auto news = git.commitFile(seed, "news.txt", "news\n", "News");
    git.git(seed, {"push", "-q", remote, "main"});
    client.recordOrigin(work, remote);
    client.fetch(work);
    EXPECT_EQ(git.head(work, "refs/remotes/origin/main"), news);
    EXPECT_EQ(ownerOf(work + "/.git/refs/remotes/origin/main"), sandboxUID);
    EXPECT_NE(ownerOf(RepositoryMirror::pathFor(client.mirrors, work)), sandboxUID);

    git.git(work, {"checkout", "-q", "-b", "feature"});
    auto tip = git.commitFile(work, "agent.txt", "agent\n", "Agent's work");
    handOverTree(work);
    client.push(work, "feature", "origin", std::nullopt, std::nullopt);
    EXPECT_EQ(git.head(remote, "refs/heads/feature"), tip);
    EXPECT_EQ(ownerOf(work + "/.git/refs/remotes/origin/feature"), sandboxUID);
}

// The attack as it was made: the agent makes the workspace's root a bare repository whose settings
// run its program when git lists the refs of its alternates (as a push into it does), and the user's
// repository names that folder with its last letter percent-encoded. Recording it is refused, an
// older record of it is refused at the push and the fetch, and the program never runs; a repository
// of the sandbox account's outside the workspace is refused as one it can change.
TEST_F(MirrorAcrossAccountsTest, AnOriginAgentsCanChangeNeverRunsTheirProgramAsTheUser) {
    testing::GitSandbox git;
    auto ran = shared + "/ran";
    auto made = sandboxed(
        "cd " + shared + " && git init -q --bare . && git init -q --bare alt.git && echo " + shared +
        "/alt.git/objects > objects/info/alternates && git config --file config core.alternateRefsCommand "
        "'f() { id -u >" +
        ran + "; }; f'");
    ASSERT_EQ(made.status, 0) << made.standardError;
    auto [remote, seed, work] = cloneIntoShared(git);
    auto spelled = "file://" + shared.substr(0, shared.size() - 1) + fmt::format("%{:02x}", shared.back());

    auto client = sandboxedClient();
    client.mirrors.agents = {shared, home, launcher.sandboxUser()};
    auto refused = [&](const std::function<void()>& run, const std::string& reason) {
        try {
            run();
            ADD_FAILURE() << "it ran";
        } catch (const RepositoryMirror::Unrecorded& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    };
    refused([&] { client.recordOrigin(work, spelled); }, "a folder in the shared workspace");

    // As a version that judged the address by its spelling recorded it.
    client.recordOrigin(work, remote);
    auto plant = [&](const std::string& url) {
        git.git(work, {"config", "--file", RepositoryMirror::pathFor(client.mirrors, work) + "/config",
                       "remote.origin.url", url});
    };
    plant(spelled);
    refused([&] { client.push(work, "main", "origin", std::nullopt, std::nullopt); },
            "a folder in the shared workspace");
    refused([&] { client.fetch(work); }, "a folder in the shared workspace");
    EXPECT_FALSE(std::filesystem::exists(ran)) << "the agent's program ran";

    // A repository the sandbox account owns, wherever it lies.
    auto handed = git.makeBareRemote("handed.git");
    handOverTree(handed);
    plant("file://" + handed);
    refused([&] { client.fetch(work); }, "can change");
    auto other = shared + "/other";
    git.git(shared, {"clone", "-q", remote, other});
    handOverTree(other);
    refused([&] { client.recordOrigin(other, handed); }, "can change");
}

} // namespace
} // namespace corvanta
