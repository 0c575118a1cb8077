/*
 * Checks how the client recognises signed commits, one at a time and over ranges, and how
 * warmSigning makes the signer work without touching the repository. warmSigning runs two
 * commands: git show reads the tree, parents and message of HEAD, and git commit-tree -S signs a
 * new commit object built from them that no ref points to. SigningTest uses real git with a
 * throwaway key, while the scripted tests feed in chosen show output to pin down how it is parsed.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::RecordedClient;
using testing::ScriptedRunner;

class SigningTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    testing::ThrowawaySigningKey key;
    RecordedClient recorded;
    const GitClient& client = recorded.client;
    Repository repository = sandbox.makeRepository("repo");

    void SetUp() override { key.configure(repository.path); }

    // The message doubles as the file's content, so there is something to commit as long as the
    // file did not already hold that message. -S asks for the signature explicitly and does not
    // depend on commit.gpgsign.
    std::string commitSigned(const std::string& file, const std::string& message) {
        testing::writeFile(repository.path + "/" + file, message + "\n");
        sandbox.git(repository.path, {"add", "--", file});
        sandbox.git(repository.path, {"commit", "-q", "-S", "-m", message});
        return sandbox.head(repository.path);
    }

    // Everything warmSigning must leave alone.
    std::string repositoryState() const {
        // The index is compared as raw bytes, next to refs, HEAD and status. Unreferenced objects
        // do not show up here, so the commit object that warmSigning writes is not counted as a
        // change.
        return sandbox.git(repository.path, {"for-each-ref"}) +
               sandbox.git(repository.path, {"rev-parse", "HEAD"}) +
               testing::readFile(repository.path + "/.git/index") +
               sandbox.git(repository.path, {"status", "--porcelain"});
    }
};

TEST_F(SigningTest, SignedCommitsAreDetectedWithTheThrowawayKey) {
    auto unsigned_ = sandbox.head(repository.path);
    auto signed_ = commitSigned("a.txt", "Signed");

    EXPECT_TRUE(client.isCommitSigned(repository.path, signed_));
    EXPECT_TRUE(client.isCommitSigned(repository.path, "HEAD"));
    EXPECT_FALSE(client.isCommitSigned(repository.path, unsigned_));
    // A name that does not resolve and a word that looks like an option both read as unsigned, not
    // as an error.
    EXPECT_FALSE(client.isCommitSigned(repository.path, "no-such-ref"));
    EXPECT_FALSE(client.isCommitSigned(repository.path, "--all"));

    // A good signature whose key has unknown validity still counts.
    key.makeValidityUnknown();
    EXPECT_EQ(sandbox.git(repository.path, {"log", "-1", "--format=%G?", signed_}), "U\n");
    EXPECT_TRUE(client.isCommitSigned(repository.path, signed_));
}

// One unsigned commit anywhere in the range is enough for false, even under a signed tip. An empty
// range such as HEAD..HEAD is true, as nothing in it is unsigned, but a range that git cannot
// resolve is false and must not pass for an empty one.
TEST_F(SigningTest, AllCommitsSignedOverRanges) {
    auto base = sandbox.head(repository.path);
    commitSigned("a.txt", "One");
    commitSigned("b.txt", "Two");
    auto signedTip = sandbox.head(repository.path);
    EXPECT_TRUE(client.allCommitsSigned(repository.path, base + "..HEAD"));
    EXPECT_TRUE(client.allCommitsSigned(repository.path, "HEAD..HEAD"));

    sandbox.commitFile(repository.path, "c.txt", "c\n", "Unsigned");
    commitSigned("d.txt", "Four");
    EXPECT_FALSE(client.allCommitsSigned(repository.path, base + "..HEAD"));
    EXPECT_TRUE(client.allCommitsSigned(repository.path, base + ".." + signedTip));
    EXPECT_FALSE(client.allCommitsSigned(repository.path, "missing..HEAD"));
}

TEST_F(SigningTest, WarmSigningChangesNothing) {
    // A signed commit, a staged edit and an untracked file together give refs, index and status
    // something to lose.
    commitSigned("a.txt", "Subject\n\nA paragraph.\n\nAnother paragraph.");
    testing::writeFile(repository.path + "/a.txt", "uncommitted\n");
    sandbox.git(repository.path, {"add", "a.txt"});
    testing::writeFile(repository.path + "/untracked.txt", "new\n");
    auto before = repositoryState();

    client.warmSigning(repository.path);
    EXPECT_EQ(repositoryState(), before);

    auto words = recorded.runner->gitWords();
    ASSERT_EQ(words.size(), 2u);
    const auto& commitTree = words[1];
    ASSERT_GE(commitTree.size(), 6u);
    EXPECT_EQ(commitTree[0], "commit-tree");
    EXPECT_EQ(commitTree[1], "-S");
    EXPECT_EQ(commitTree[3], "-p");
    EXPECT_EQ(commitTree[commitTree.size() - 2], "-m");
    // The message exactly as git showed it, with every line and newline.
    EXPECT_EQ(commitTree.back(), "Subject\n\nA paragraph.\n\nAnother paragraph.\n\n");
}

// The key is overwritten after SetUp has configured one. The command in the error shows that
// reading HEAD still worked and that signing was the step that failed.
TEST_F(SigningTest, WarmSigningFailsWhenTheSignerCannotSign) {
    sandbox.git(repository.path, {"config", "user.signingkey", "0000000000000000000000000000000000000000"});
    try {
        client.warmSigning(repository.path);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_TRUE(error.command.starts_with("git commit-tree -S "));
    }
}

// The first line is the tree, the second the parents separated by spaces, and everything after the
// second newline is the message. A root commit has an empty second line and gets no -p, a merge
// gets one for each parent, and a commit without a message still gets -m with an empty word. Ids
// of 40 and 64 digits are both accepted.
TEST(WarmSigning, ParentsAndMessageAreTakenFromTheShownCommit) {
    struct Case {
        std::string shown;
        std::vector<std::string> expected;
    };
    // Object ids as git prints them: only those are taken.
    const std::string tree1(40, '1'), tree2(40, '2'), tree3(64, '3'), p1(40, 'a'), p2(40, 'b'), p3(64, 'c');
    const Case cases[] = {
        {tree1 + "\n\nRoot\n", {"commit-tree", "-S", tree1, "-m", "Root\n"}},
        {tree2 + "\n" + p1 + " " + p2 + "\nMerge\n\nBody\n",
         {"commit-tree", "-S", tree2, "-p", p1, "-p", p2, "-m", "Merge\n\nBody\n"}},
        {tree3 + "\n" + p3 + "\n", {"commit-tree", "-S", tree3, "-p", p3, "-m", ""}},
    };
    for (const auto& example : cases) {
        auto runner = std::make_shared<ScriptedRunner>([&](const std::vector<std::string>& words) {
            return words[0] == "show" ? testing::succeeded(example.shown) : testing::succeeded("newhash\n");
        });
        GitClient client(runner, [] { return true; });
        client.warmSigning("/repo");
        auto seen = runner->seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], (std::vector<std::string>{"show", "--no-patch", "--format=%T%n%P%n%B", "HEAD"}));
        EXPECT_EQ(seen[1], example.expected);
    }
}

// Fewer than two newlines means the message part is missing, unlike the empty message accepted
// above. The single recorded command shows that commit-tree was not started.
TEST(WarmSigning, ShortOutputIsRefusedBeforeSigning) {
    for (std::string shown : {"", "tree-only", "tree\nparents-without-message-line"}) {
        auto runner = std::make_shared<ScriptedRunner>(
            [&](const std::vector<std::string>&) { return testing::succeeded(shown); });
        GitClient client(runner, [] { return true; });
        try {
            client.warmSigning("/repo");
            FAIL() << "expected SessionServiceError";
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), "Cannot read the current commit for signing");
        }
        EXPECT_EQ(runner->seen().size(), 1u);
    }
}

// A fresh repository has no commit for HEAD to name, so git show itself fails and its CommandError
// comes through, not the SessionServiceError for short output.
TEST(WarmSigning, AnUnbornHeadFailsAtTheFirstCommand) {
    GitSandbox sandbox;
    auto path = sandbox / "empty";
    std::filesystem::create_directories(path);
    sandbox.git(path, {"init", "-q"});
    RecordedClient recorded;
    try {
        recorded.client.warmSigning(path);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git show --no-patch --format=%T%n%P%n%B HEAD");
    }
}

} // namespace
} // namespace corvanta
