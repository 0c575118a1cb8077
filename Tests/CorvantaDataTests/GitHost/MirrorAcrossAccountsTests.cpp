// The moves between the host's mirror and a repository of the shared workspace, across two real
// accounts: what lands in the shared repository is written by the sandbox account, and a fetch and
// a push of a session still reach the recorded remote.

#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"

#include <filesystem>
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
};

TEST_F(MirrorAcrossAccountsTest, TheSharedRepositorysSideRunsAsTheSandboxAccount) {
    testing::GitSandbox git;
    // The host's own git reads the repositories of the other account; the host's settings say so.
    git.git(git / "home", {"config", "--global", "safe.directory", "*"});
    auto remote = git.makeBareRemote("remote.git");
    auto seed = git.makeRepository("seed").path;
    git.git(seed, {"push", "-q", remote, "main"});
    auto work = shared + "/work";
    git.git(shared, {"clone", "-q", remote, work});
    git.configure(work);
    handOverTree(work);

    GitClient client(runner, [] { return true; });
    client.mirrors.sandboxPrefix = {"sudo", "-n", "-u", launcher.sandboxUser(), "/usr/bin/env"};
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

} // namespace
} // namespace corvanta
