// Git's answers are taken only in their exact form: where git runs as the agent's account, an answer
// can be forged, and an object id with a line after it would put that line into the commit the
// user's signer signs, or another commit's bytes would be judged in place of the one asked for.

#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/GitHost/HostSignatureCheck.h"
#include "CorvantaData/GitHost/HostSignedCommit.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

// Each answer goes through the object id, absolute path and ref name checks in turn, and passes at
// most one of them. The message of the error is checked apart, at the end, as it is what the user
// would read.
TEST(GitAnswer, OnlyTheExactFormPasses) {
    const std::string sha1(40, 'a');
    const std::string sha256(64, '0');
    struct Case {
        std::string answer;
        bool objectID;
        bool path;
        bool ref;
    };
    // One newline at the end is allowed; a second one, a second line or a leading space is not. An
    // object id is 40 or 64 lowercase hex digits, so 39 digits or capitals fail. The answer with a
    // NUL is built with its length, 4: without it the string would end at the NUL and become "/a",
    // a plain absolute path.
    const std::vector<Case> cases{
        {sha1 + "\n", true, false, false},
        {sha256, true, false, false},
        {sha1 + "\nparent " + sha1 + "\n", false, false, false},
        {sha1 + "\n\n", false, false, false},
        {" " + sha1, false, false, false},
        {std::string(40, 'A'), false, false, false},
        {std::string(39, 'a'), false, false, false},
        {"", false, false, false},
        {"/home/Shared/repo/.git\n", false, true, false},
        {"/home/Shared/repo/.git\n/elsewhere\n", false, false, false},
        {"relative/.git", false, false, false},
        {std::string("/a\0b", 4), false, false, false},
        {"refs/heads/main\n", false, false, true},
        {"refs/heads/main\nrefs/heads/other", false, false, false},
        {"refs/heads/a..b", false, false, false},
        {"main", false, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.answer);
        // The check is a template parameter, so one lambda serves all three functions. Only
        // MalformedGitAnswer counts as a refusal: another exception leaves the lambda and fails
        // the test.
        auto passes = [&](auto check) {
            try {
                check(test.answer, "the answer");
                return true;
            } catch (const MalformedGitAnswer&) {
                return false;
            }
        };
        EXPECT_EQ(passes(gitanswer::objectID), test.objectID);
        EXPECT_EQ(passes(gitanswer::absolutePath), test.path);
        EXPECT_EQ(passes(gitanswer::refName), test.ref);
    }
    // A list may mix both id lengths, and no output is an empty list. A blank line between two ids
    // refuses the whole answer instead of being skipped.
    EXPECT_EQ(gitanswer::objectIDs(sha1 + "\n" + sha256 + "\n", "ids"),
              (std::vector<std::string>{sha1, sha256}));
    EXPECT_TRUE(gitanswer::objectIDs("", "ids").empty());
    EXPECT_THROW(gitanswer::objectIDs(sha1 + "\n\n" + sha1, "ids"), MalformedGitAnswer);
    try {
        gitanswer::objectID(sha1 + "\nparent x", "the tree to commit");
        ADD_FAILURE() << "no error";
    } catch (const MalformedGitAnswer& error) {
        // The newline appears in the message as a backslash and an "n", so an answer of several
        // lines can't break up the error text.
        EXPECT_EQ(std::string(error.what()), "Git's answer for the tree to commit is not an object id (\"" +
                                                 sha1 + "\\nparent x\"), so it was not used.");
    }
}

// Git's id is a hash over the object's type, its length and its bytes. One byte more, or the same
// bytes called a "tree", therefore gives another id and is refused, in SHA-1 and SHA-256
// repositories alike.
TEST(GitAnswer, AnObjectIsTheOneItsIdNames) {
    testing::GitSandbox sandbox;
    auto sha1 = sandbox.makeRepository("sha1").path;
    auto sha256 = sandbox / "sha256";
    std::filesystem::create_directories(sha256);
    sandbox.git(sha256, {"init", "-q", "--object-format=sha256", "-b", "main"});
    sandbox.configure(sha256);
    sandbox.commitFile(sha256, "README", "hello\n", "Initial commit");
    for (const auto& repository : {sha1, sha256}) {
        auto id = sandbox.head(repository);
        // The text is kept exactly as git printed it: trimming its last newline would change the
        // hash and refuse the honest object too.
        auto text = sandbox.git(repository, {"cat-file", "commit", id});
        EXPECT_NO_THROW(gitanswer::requireObject("commit", text, id, "the commit"));
        EXPECT_THROW(gitanswer::requireObject("commit", text + "y", id, "the commit"), MalformedGitAnswer);
        EXPECT_THROW(gitanswer::requireObject("tree", text, id, "the commit"), MalformedGitAnswer);
    }
}

// Hands each git run's answer to `forge` before the client sees it, as a server of the agent's
// account could.
class ForgingRunner : public ProcessRunner {
public:
    using Forge = std::function<void(const std::vector<std::string>& words, ProcessResult& result)>;
    explicit ForgingRunner(Forge forge) : forge_(std::move(forge)) {}

    using ProcessRunner::run;
    // Both overloads are overridden, so a run with a time limit reaches `forge` just as one
    // without does. The using line above keeps the base class's other `run` overloads visible,
    // which these overrides would hide.
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        return forged(command,
                      inner_.run(command, workingDirectory, environment, outputLimit, std::move(stop)));
    }
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop,
                      std::chrono::milliseconds timeLimit) override {
        return forged(command, inner_.run(command, workingDirectory, environment, outputLimit,
                                          std::move(stop), timeLimit));
    }

private:
    // The real git has already run when this is called, so its effects on the repository are real
    // and only the answer changes. A command in which gitWordsOf finds no git words keeps its
    // result as it was.
    ProcessResult forged(const std::vector<std::string>& command, ProcessResult result) const {
        if (auto words = testing::gitWordsOf(command))
            forge_(*words, result);
        return result;
    }
    Forge forge_;
    FoundationProcessRunner inner_;
};

bool startsWith(const std::vector<std::string>& words, const std::vector<std::string>& start) {
    // The size is compared first, since std::equal would otherwise read past the end of a shorter
    // `words`.
    return words.size() >= start.size() && std::equal(start.begin(), start.end(), words.begin());
}

class ForgedGitAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp and the test's body doesn't run, so nothing uses the `key` that is
        // still null.
        if (!testing::hasProgram("gpg"))
            GTEST_SKIP() << "gpg is not installed";
        key = std::make_unique<testing::ThrowawaySigningKey>();
        repository = sandbox.makeRepository("repo").path;
        // The user's signer, through a wrapper that keeps every payload it was given.
        auto wrapper = sandbox / "gpg-wrapper";
        // The shell creates the payload file as soon as the wrapper starts, even for empty input,
        // so the file's mere existence shows that the signer was reached. The exit status 1 makes
        // every signature through it fail.
        writeFile(wrapper, "#!/bin/sh\ncat >> '" + signed_ + "'\nexit 1\n");
        ::chmod(wrapper.c_str(), 0755);
        writeFile(sandbox / "home/gitconfig", "[user]\n\tname = Host Person\n\temail = host@example.com\n"
                                              "\tsigningKey = " +
                                                  key->fingerprint() +
                                                  "\n[commit]\n\tgpgSign = true\n[gpg]\n"
                                                  "\tprogram = " +
                                                  wrapper + "\n");
    }

    GitClient client(ForgingRunner::Forge forge) const {
        return GitClient(std::make_shared<ForgingRunner>(std::move(forge)), [] { return true; });
    }

    testing::GitSandbox sandbox;
    std::unique_ptr<testing::ThrowawaySigningKey> key;
    std::string repository;
    // Initialised from `sandbox`, so it has to stay declared after it.
    std::string signed_ = sandbox / "signed-payloads";
};

// A header line after an id: were it taken, the user's signer would sign a commit with a parent (or
// anything else) the forger chose.
TEST_F(ForgedGitAnswersTest, AnIdWithALineAfterItNeverReachesTheSigner) {
    sandbox.commitFile(repository, "other.txt", "other\n", "Other");
    auto head = sandbox.head(repository);
    auto injected = "\nparent " + sandbox.head(repository, "HEAD~1") + "\n";
    // The words are matched as the start of a run. If commitAll came to ask in other words, no
    // answer would be changed and the expected error would not come, so the case fails rather than
    // passing unnoticed.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"the tree written", {"write-tree"}},
        {"the commit HEAD names", {"rev-parse", "-q", "--verify", "HEAD^{commit}"}},
        {"the last commit's tree", {"rev-parse", head + "^{tree}"}},
    };
    for (const auto& [name, words] : cases) {
        SCOPED_TRACE(name);
        auto git =
            client([&words = words, injected](const std::vector<std::string>& run, ProcessResult& result) {
                // The newline git printed is trimmed first, so the answer becomes the id, directly
                // followed by the "parent" line. A failed run keeps its own result.
                if (startsWith(run, words) && result.succeeded())
                    result.standardOutput = GitClient::trimmed(result.standardOutput) + injected;
            });
        // No round lands a commit, so HEAD never holds new.txt and each round has a change to
        // commit.
        writeFile(repository + "/new.txt", name + "\n");
        EXPECT_THROW(git.commitAll(repository, "Should not land"), MalformedGitAnswer);
        EXPECT_FALSE(std::filesystem::exists(signed_)) << readFile(signed_);
        EXPECT_EQ(sandbox.head(repository), head);
    }
}

// Another commit's bytes, signed by the user, given for a commit that is not: the check judges the
// commit it asked for or nothing.
TEST_F(ForgedGitAnswersTest, ASignatureCheckJudgesOnlyTheCommitAskedFor) {
    // Replaces the settings from SetUp, whose wrapper refuses to sign: this test needs a real
    // signature. The key is then named in "-S" itself.
    writeFile(sandbox / "home/gitconfig", "[user]\n\tname = Host Person\n\temail = host@example.com\n");
    // commit-tree moves no branch, so the signed commit stays off "main", and HEAD is the unsigned
    // commit made below.
    auto signedCommit = GitClient::trimmed(
        sandbox.git(repository, {"commit-tree", "-S" + key->fingerprint(), "-m", "Signed", "HEAD^{tree}"}));
    auto signedText = sandbox.git(repository, {"cat-file", "commit", signedCommit});
    auto unsignedCommit = sandbox.commitFile(repository, "b.txt", "b\n", "Unsigned");

    // With answers left alone, the two commits must first be told apart, or the refusals below
    // would prove nothing.
    auto honest = client([](const std::vector<std::string>&, ProcessResult&) {});
    ASSERT_TRUE(honest.isCommitSigned(repository, signedCommit));
    ASSERT_FALSE(honest.isCommitSigned(repository, unsignedCommit));

    // Whichever commit is asked for, the answer is the signed commit's text, or "G", git's letter
    // for a good signature.
    auto forging = client([&](const std::vector<std::string>& run, ProcessResult& result) {
        if (startsWith(run, {"cat-file", "commit"}) || startsWith(run, {"log", "-1", "--format=%G?"}))
            result = ProcessResult{0, run[0] == "log" ? "G\n" : signedText, "", false, false};
    });
    // The host's own "%G?" road has no bytes to compare; the sandbox's road does.
    EXPECT_FALSE(hostsignaturecheck::allGood(forging, repository, {unsignedCommit}));
    // HEAD is a name and not an id, and here it stands for the unsigned commit, whose id the
    // signed text doesn't match.
    EXPECT_FALSE(hostsignaturecheck::allGood(forging, repository, {"HEAD"}));
    // The same client passes the signed commit, as the text given does belong to that id: the
    // refusals above come from the mismatch alone.
    EXPECT_TRUE(hostsignaturecheck::allGood(forging, repository, {signedCommit}));
}

} // namespace
} // namespace corvanta
