// Agents write a repository's configuration: the author of the commits the application makes, and
// whether and with which key they are signed, come from the account's own configuration alone.

#include "CorvantaData/Git/HostGitSettings.h"
#include "CorvantaData/Git/RepositoryConfigCheck.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/ThrowawaySshSigningKey.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::writeFile;

// The last five overrides: the author and the signing of commits.
std::vector<std::string> identityPins(const HostGitSettings& settings) {
    auto words = settings.overrides();
    std::vector<std::string> pins;
    for (std::size_t index = words.size() - 10; index < words.size(); index += 2) {
        EXPECT_EQ(words[index], "-c");
        pins.push_back(words[index + 1]);
    }
    return pins;
}

TEST(HostGitSettings, TheAuthorAndTheSigningAreTheAccountsOwnOrOff) {
    struct Case {
        std::string name;
        std::vector<GitConfigEntry> entries;
        std::vector<std::string> pins;
    };
    const std::vector<GitConfigEntry> repositorys{
        {"local", "", "user.name", "Agent"},
        {"local", "", "user.email", "agent@example.com"},
        {"local", "", "user.signingkey", "/shared/agent-key"},
        {"local", "", "commit.gpgsign", std::nullopt},
        {"worktree", "", "gpg.format", "ssh"},
    };
    auto with = [&](std::vector<GitConfigEntry> entries) {
        entries.insert(entries.end(), repositorys.begin(), repositorys.end());
        return entries;
    };
    const std::vector<Case> cases{
        {"nothing of the account's",
         with({}),
         {"user.name=", "user.email=", "commit.gpgSign=false", "gpg.format=openpgp", "user.signingKey="}},
        {"the account's name and address; its signer's key is the one of that identity",
         with({{"global", "", "user.name", "Ann Example"}, {"system", "", "user.email", "ann@example.com"}}),
         {"user.name=Ann Example", "user.email=ann@example.com", "commit.gpgSign=false", "gpg.format=openpgp",
          "user.signingKey=Ann Example <ann@example.com>"}},
        // Half an identity would make commits by "Ann <>": git is left to refuse them instead.
        {"a name without an address",
         with({{"global", "", "user.name", "Ann"}}),
         {"user.name=", "user.email=", "commit.gpgSign=false", "gpg.format=openpgp", "user.signingKey="}},
        {"the account signs with an SSH key",
         with({{"global", "", "user.name", "Ann"},
               {"global", "", "user.email", "ann@example.com"},
               {"global", "", "gpg.format", "ssh"},
               {"global", "", "user.signingkey", "/home/ann/.ssh/id_ed25519"},
               {"global", "", "commit.gpgsign", std::nullopt}}),
         {"user.name=Ann", "user.email=ann@example.com", "commit.gpgSign=true", "gpg.format=ssh",
          "user.signingKey=/home/ann/.ssh/id_ed25519"}},
        // An SSH key must be named: none is, and git refuses to sign rather than take the repository's.
        {"SSH without a key",
         with({{"global", "", "user.name", "Ann"},
               {"global", "", "user.email", "ann@example.com"},
               {"global", "", "gpg.format", "ssh"}}),
         {"user.name=Ann", "user.email=ann@example.com", "commit.gpgSign=false", "gpg.format=ssh",
          "user.signingKey="}},
        {"the global configuration turns the system's signing off",
         with({{"system", "", "commit.gpgsign", "true"}, {"global", "", "commit.gpgsign", "no"}}),
         {"user.name=", "user.email=", "commit.gpgSign=no", "gpg.format=openpgp", "user.signingKey="}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(identityPins(HostGitSettings::from(each.entries)), each.pins);
    }
}

class HostIdentityTest : public ::testing::Test {
public:
    GitSandbox sandbox;
    GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    std::string repository = sandbox.makeRepository("repo").path;
    std::string agentKey = sandbox / "agent-key";

    // What an agent writes: its own author, and signing turned on with a key of its own.
    void SetUp() override {
        RepositoryConfigCheck::shared().forget();
        auto made = testing::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", agentKey},
                                        sandbox.folder().string());
        ASSERT_EQ(made.status, 0) << made.errors;
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"user.name", "Agent"},
                                                              {"user.email", "agent@example.com"},
                                                              {"gpg.format", "ssh"},
                                                              {"user.signingkey", agentKey},
                                                              {"commit.gpgsign", "true"}})
            sandbox.git(repository, {"config", key, value});
    }
    void TearDown() override { RepositoryConfigCheck::shared().forget(); }

    std::string change(const std::string& content) {
        writeFile(repository + "/a.txt", content);
        return content;
    }
    std::string authorAndCommitter() const {
        return sandbox.git(repository, {"log", "-1", "--format=%an <%ae>|%cn <%ce>"});
    }
    bool headIsSigned() const {
        return sandbox.git(repository, {"cat-file", "commit", "HEAD"}).find("\ngpgsig ") != std::string::npos;
    }
};

TEST_F(HostIdentityTest, ARepositoryChoosesNeitherTheAuthorNorTheSigning) {
    const std::string account = "Test User <test@example.com>|Test User <test@example.com>\n";
    change("one\n");
    client.commitAll(repository, "All");
    EXPECT_EQ(authorAndCommitter(), account);
    EXPECT_FALSE(headIsSigned());

    change("two\n");
    client.commit(repository, {"a.txt"}, "Picked");
    EXPECT_EQ(authorAndCommitter(), account);
    EXPECT_FALSE(headIsSigned());

    change("three\n");
    client.amend(repository, {"a.txt"}, std::string("Amended"));
    EXPECT_EQ(authorAndCommitter(), account);
    EXPECT_FALSE(headIsSigned());
}

// The account's own signing still holds, with the account's key and not the repository's.
TEST_F(HostIdentityTest, TheAccountSignsWithItsOwnKey) {
    testing::ThrowawaySshSigningKey accountKey;
    accountKey.configure(repository);
    sandbox.git(repository, {"config", "--global", "commit.gpgsign", "true"});

    change("signed\n");
    client.commitAll(repository, "Signed");
    EXPECT_TRUE(headIsSigned());
    // "G": good, and by a key the account trusts; the agent's key would give "U".
    EXPECT_EQ(sandbox.git(repository, {"log", "-1", "--format=%G?"}), "G\n");
    EXPECT_EQ(authorAndCommitter(), "Test User <test@example.com>|Test User <test@example.com>\n");
}

// Without a name and an address of the account's own, no commit is made, whatever the repository says.
TEST_F(HostIdentityTest, WithoutTheAccountsIdentityNothingIsCommitted) {
    writeFile(sandbox / "home/gitconfig", "");
    auto head = sandbox.head(repository);
    change("nobody\n");
    EXPECT_THROW(client.commitAll(repository, "Nobody"), CommandError);
    EXPECT_EQ(sandbox.head(repository), head);
}

} // namespace
} // namespace corvanta
