// A user who signs every commit with a key only the user's account can read: the review's commit in
// the shared workspace is still made by the sandbox account's git, and signed with that key by the
// user's own signer, which gets the commit's bytes and nothing else.

#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::writeFile;

struct HostSignedCommitAcrossAccountsTest : testing::SandboxAccountsFixture {
    testing::GitSandbox host;
    GitClient git{runner, [] { return true; }};

    void SetUp() override {
        SandboxAccountsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!testing::hasProgram("gpg"))
            GTEST_SKIP() << "gpg is not installed";
        git.sandbox = SandboxGitServer::forSandbox(launcher);
    }

    // A repository in the shared workspace with one commit on "main".
    std::string makeRepository() {
        auto repository = shared + "/repositories/app";
        std::filesystem::create_directories(repository);
        host.git(repository, {"init", "-q", "-b", "main"});
        host.configure(repository);
        host.commitFile(repository, "a.txt", "a\n", "Initial commit");
        return repository;
    }
};

TEST_F(HostSignedCommitAcrossAccountsTest, TheSandboxAccountsCommitIsSignedWithAKeyOnlyTheUserReads) {
    testing::ThrowawaySigningKey key;
    auto repository = makeRepository();
    // The agent's signing settings: its own key, format and name. (A program of its own it cannot
    // name: the configuration check refuses it.)
    host.git(repository, {"config", "user.name", "Agent Name"});
    host.git(repository, {"config", "user.email", "agent@example.com"});
    host.git(repository, {"config", "gpg.format", "ssh"});
    host.git(repository, {"config", "commit.gpgSign", "true"});
    host.git(repository, {"config", "user.signingKey", "agent@example.com"});
    writeFile(host / "home/gitconfig",
              "[user]\n\tname = Host Person\n\temail = host@example.com\n\tsigningKey = " +
                  key.fingerprint() + "\n[commit]\n\tgpgSign = true\n");

    // The key ring is out of the sandbox account's reach.
    auto keyRing = std::string(getenv("GNUPGHOME"));
    EXPECT_NE(sandboxed("ls " + keyRing + " >/dev/null 2>&1").status, 0);

    // The review's road: the session service's commit of the agent's outstanding work.
    auto service = makeService();
    service.git.sandbox = git.sandbox;
    writeFile(repository + "/b.txt", "b\n");
    service.commitOutstanding(repository, {"b.txt"}, "Add b");
    writeFile(repository + "/c.txt", "c\n");
    service.commitOutstanding(repository, {}, "Add c");
    writeFile(repository + "/c.txt", "c, amended\n");
    service.amendOutstanding(repository, {});
    EXPECT_EQ(host.git(repository, {"show", "HEAD:c.txt"}), "c, amended\n");

    for (const auto& revision : {"HEAD", "HEAD~1"})
        EXPECT_EQ(host.git(repository, {"log", "-1", "--format=%G?|%GF|%an|%cn", revision}),
                  "G|" + key.fingerprint() + "|Host Person|Host Person\n");
    EXPECT_EQ(host.git(repository, {"log", "--format=%s", "-3"}), "Add c\nAdd b\nInitial commit\n");
    // The sandbox account wrote the commit.
    auto head = host.head(repository);
    auto object = repository + "/.git/objects/" + head.substr(0, 2) + "/" + head.substr(2);
    struct stat status {};
    ASSERT_EQ(::lstat(object.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, sandboxUID);
}

// The signed rebase before a push, and the signer's warm-up, in the shared workspace: the sandbox
// account's git replays the commits, the user's own signer signs them; a signer that cannot sign
// leaves the branch where it was.
TEST_F(HostSignedCommitAcrossAccountsTest, ARebaseThatMustSignIsSignedWithTheUsersKey) {
    testing::ThrowawaySigningKey key;
    auto repository = makeRepository();
    host.git(repository, {"checkout", "-q", "-b", "feature"});
    host.commitFile(repository, "b.txt", "b\n", "Add b");
    host.commitFile(repository, "c.txt", "c\n", "Add c");
    host.git(repository, {"checkout", "-q", "main"});
    host.commitFile(repository, "d.txt", "d\n", "Add d");
    host.git(repository, {"checkout", "-q", "feature"});
    host.git(repository, {"config", "commit.gpgSign", "true"});
    host.git(repository, {"config", "user.signingKey", "agent@example.com"});
    auto signer = host / "signer.log";
    writeFile(host / "gpg-wrapper", "#!/bin/sh\necho ran >> '" + signer + "'\nexec gpg \"$@\"\n");
    ::chmod((host / "gpg-wrapper").c_str(), 0755);
    auto userSettings = [&](const std::string& signingKey) {
        writeFile(host / "home/gitconfig", "[user]\n\tname = Host Person\n\temail = host@example.com\n\t"
                                           "signingKey = " +
                                               signingKey + "\n[gpg]\n\tprogram = " + host / "gpg-wrapper" +
                                               "\n");
    };
    userSettings(key.fingerprint());
    auto refs = [&] { return host.git(repository, {"for-each-ref", "--format=%(refname) %(objectname)"}); };

    auto before = refs();
    git.warmSigning(repository);
    EXPECT_FALSE(testing::readFile(signer).empty());
    EXPECT_EQ(refs(), before);

    // A signer that cannot sign: the branch, the worktree and the index stay as they were.
    userSettings("no-such-key@example.com");
    auto feature = host.head(repository);
    EXPECT_THROW(git.rebaseSigned(repository, "feature", "main", *defaults), SessionServiceError);
    EXPECT_EQ(host.head(repository), feature);
    EXPECT_EQ(host.git(repository, {"status", "--porcelain"}), "");
    EXPECT_FALSE(std::filesystem::exists(repository + "/.git/rebase-merge"));

    userSettings(key.fingerprint());
    git.rebaseSigned(repository, "feature", "main", *defaults);
    EXPECT_EQ(host.git(repository, {"log", "--format=%s|%G?|%GF|%cn", "main..feature"}),
              "Add c|G|" + key.fingerprint() + "|Host Person\nAdd b|G|" + key.fingerprint() +
                  "|Host Person\n");
    EXPECT_EQ(host.git(repository, {"merge-base", "main", "feature"}), host.head(repository, "main") + "\n");
    EXPECT_EQ(host.git(repository, {"symbolic-ref", "HEAD"}), "refs/heads/feature\n");
    EXPECT_EQ(host.git(repository, {"status", "--porcelain"}), "");

    // The checks before a push judge the signatures with the user's keys, which the sandbox account
    // cannot read: the user's commits are signed, the others are not.
    EXPECT_TRUE(git.allCommitsSigned(repository, "main..feature"));
    EXPECT_TRUE(git.isCommitSigned(repository, "feature"));
    EXPECT_FALSE(git.isCommitSigned(repository, "main"));
    EXPECT_FALSE(git.allCommitsSigned(repository, "feature~3..feature"));
}

} // namespace
} // namespace corvanta
