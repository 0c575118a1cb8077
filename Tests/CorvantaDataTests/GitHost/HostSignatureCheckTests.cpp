// Signatures judged by this account's own verifier and trusted signers, from the commit objects
// alone: what git's "%G?" would call good, and nothing else.

#include "CorvantaData/GitHost/HostSignatureCheck.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using hostsignaturecheck::SignedParts;
using testing::readFile;
using testing::writeFile;

// Makes real commits in a sandbox repository, some signed with a throwaway gpg or ssh key, splits
// the raw commit object into signature and payload, and asks the check about those two parts.
// Since the parts are plain values, a test can alter one of them and have it judged again without
// touching the repository, so a changed answer can be traced to that one alteration.
class HostSignatureCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasProgram("gpg"))
            GTEST_SKIP() << "gpg is not installed";
        // Made after the gpg check and held by pointer, so a machine without gpg skips before a
        // key is attempted.
        key = std::make_unique<testing::ThrowawaySigningKey>();
        repository = sandbox.makeRepository("repo").path;
        key->configure(repository);
    }

    // The signed parts of a new commit made with `options` ("-S", or none).
    std::optional<SignedParts> commitWith(const std::vector<std::string>& options) {
        // The last message line starts with a space, just as a continued header line does.
        // Splitting has to stop treating it as one after the first blank line, or the payload
        // would lose a byte and a good signature would fail.
        std::vector<std::string> words{"commit", "-q", "--allow-empty", "-m",
                                       "Subject\n\n body led by a space"};
        words.insert(words.end(), options.begin(), options.end());
        sandbox.git(repository, words);
        // The raw object is needed because the signature covers exact bytes, which a formatted log
        // would not give back.
        return hostsignaturecheck::signedParts(sandbox.git(repository, {"cat-file", "commit", "HEAD"}));
    }

    bool isGood(const SignedParts& parts, const HostGitSettings& host = {}) {
        return hostsignaturecheck::isGood(runner, host, parts, std::chrono::minutes(1));
    }

    testing::GitSandbox sandbox;
    std::unique_ptr<testing::ThrowawaySigningKey> key;
    std::string repository;
    FoundationProcessRunner runner;
};

TEST_F(HostSignatureCheckTest, OpenPgpSignaturesAreGoodOnlyForTheirOwnBytesAndAKnownKey) {
    // An unsigned commit yields no parts at all, which is a different answer from parts whose
    // signature is bad.
    EXPECT_EQ(commitWith({}), std::nullopt);

    auto parts = commitWith({"-S"});
    ASSERT_TRUE(parts);
    EXPECT_TRUE(isGood(*parts));
    key->makeValidityUnknown();
    EXPECT_TRUE(isGood(*parts)) << "a good signature of unknown validity counts, as git's \"U\"";

    struct Case {
        const char* name;
        SignedParts parts;
    };
    // The first blank line ends the headers, so text inserted in front of it becomes one more
    // header line: the payload still reads as a commit, but it is not the one that was signed.
    auto tampered = *parts;
    tampered.payload.insert(tampered.payload.find("\n\n"),
                            "\nparent 0000000000000000000000000000000000000000");
    auto garbled = *parts;
    // Four characters in the middle are overwritten and the length stays, so the armor's first and
    // last lines still look right and the damage sits in the signature's body.
    garbled.signature.replace(garbled.signature.size() / 2, 4, "AAAA");
    std::optional<SignedParts> otherKeys;
    {
        // This block ends before the cases are judged, while the commit signed here lives on in
        // `otherKeys`. The repository is pointed back at `key` before the block closes.
        testing::ThrowawaySigningKey other("other@example.com");
        other.configure(repository);
        otherKeys = commitWith({"-S"});
        key->configure(repository);
    }
    ASSERT_TRUE(otherKeys);
    for (const auto& test : std::vector<Case>{{"other bytes", tampered},
                                              {"garbled signature", garbled},
                                              {"a key this account does not hold", *otherKeys},
                                              {"no signature at all", {"", parts->payload}}}) {
        EXPECT_FALSE(isGood(test.parts)) << test.name;
    }
    // The account's own program verifies; one that cannot run answers "not good".
    HostGitSettings missing;
    missing.gpgProgram = sandbox / "no-such-gpg";
    // These same parts were found good above, so the program that cannot run is the one thing that
    // can turn the answer.
    EXPECT_FALSE(isGood(*parts, missing));
}

TEST_F(HostSignatureCheckTest, SshSignaturesAreGoodOnlyForATrustedSigner) {
    if (!testing::hasProgram("ssh-keygen"))
        GTEST_SKIP() << "ssh-keygen is not installed";
    auto keyFile = sandbox / "signing-key";
    auto otherFile = sandbox / "other-key";
    for (const auto& file : {keyFile, otherFile}) {
        auto made =
            testing::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "k", "-f", file}, "/");
        ASSERT_EQ(made.status, 0) << made.errors;
    }
    // Switches the repository from the gpg setup of SetUp to ssh, where the signing key is given
    // as a file path.
    sandbox.git(repository, {"config", "gpg.format", "ssh"});
    sandbox.git(repository, {"config", "user.signingkey", keyFile});
    auto parts = commitWith({"-S"});
    ASSERT_TRUE(parts);
    // Makes sure the ssh road is really under test before the answers below are read as answers
    // about ssh.
    ASSERT_TRUE(parts->signature.starts_with("-----BEGIN SSH SIGNATURE-----")) << parts->signature;

    // Writes an allowed-signers file with one line: a principal, the "git" namespace and the
    // public key. The file name comes from the key's hash, so two different keys do not write over
    // each other's file.
    auto trusting = [&](const std::string& publicKey) {
        auto file = sandbox / ("allowed-" + std::to_string(std::hash<std::string>{}(publicKey)));
        writeFile(file, "host@example.com namespaces=\"git\" " + publicKey);
        HostGitSettings host;
        host.sshAllowedSigners = file;
        return host;
    };
    EXPECT_TRUE(isGood(*parts, trusting(readFile(keyFile + ".pub"))));
    // The signature is the same one just found good; a different key in the file is enough to make
    // it count for nothing.
    EXPECT_FALSE(isGood(*parts, trusting(readFile(otherFile + ".pub"))));
    EXPECT_FALSE(isGood(*parts, HostGitSettings{})) << "no trusted signers: no ssh signature is good";
    auto tampered = *parts;
    tampered.payload += "more\n";
    EXPECT_FALSE(isGood(tampered, trusting(readFile(keyFile + ".pub"))));
}

// Works on text alone, without the fixture, so it runs without gpg or ssh-keygen.
TEST(HostSignatureCheckParts, TheSignatureHeadersAreLiftedOutAndEverythingElseKept) {
    struct Case {
        const char* name;
        std::string commit;
        std::optional<SignedParts> expected;
    };
    // A signature's continuation lines each lose one leading space, so " abc" becomes "abc" and a
    // lone space becomes an empty line. After the blank line nothing is unfolded: " body" keeps
    // its space, and a message "M" without a final newline gains none.
    std::vector<Case> cases{
        {"unsigned", "tree t\nparent p\nauthor A\ncommitter C\n\nM\n", std::nullopt},
        {"signed, a body led by spaces",
         "tree t\nparent p\nauthor A\ncommitter C\ngpgsig -----BEGIN-----\n \n abc\n -----END-----\n\nM\n\n "
         "body\n",
         SignedParts{"-----BEGIN-----\n\nabc\n-----END-----\n",
                     "tree t\nparent p\nauthor A\ncommitter C\n\nM\n\n body\n"}},
        {"another header's lines kept, the other hash's signature left out",
         "tree t\nauthor A\ncommitter C\nmergetag object x\n type commit\ngpgsig-sha256 s\n t\ngpgsig g\n "
         "h\n\nM",
         SignedParts{"g\nh\n", "tree t\nauthor A\ncommitter C\nmergetag object x\n type commit\n\nM"}},
        {"empty message", "tree t\nauthor A\ncommitter C\ngpgsig g\n\n",
         SignedParts{"g\n", "tree t\nauthor A\ncommitter C\n\n"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(hostsignaturecheck::signedParts(test.commit), test.expected) << test.name;
}

} // namespace
} // namespace corvanta
