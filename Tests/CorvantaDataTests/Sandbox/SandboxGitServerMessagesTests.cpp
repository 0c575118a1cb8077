// What the user reads in the Messages tab when git for the shared workspace fails: what happened,
// while doing what and in which repository, in plain words and without the error code's own words
// after them. A git server of the test's own account stands in for the sandbox account's.

#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

constexpr const char* serverName = "Git for the shared workspace (run in the agents' sandbox) ";

struct SandboxGitServerMessagesTest : ::testing::Test {
    testing::GitSandbox sandbox;
    std::string workspace = sandbox / "workspace";
    std::string repository = workspace + "/repositories/app";
    std::shared_ptr<SandboxGitServer> git;

    void SetUp() override {
        std::filesystem::create_directories(repository);
        sandbox.git(repository, {"init", "-q", "-b", "main"});
        // Given up after two seconds of silence and one more of grace.
        git = std::make_shared<SandboxGitServer>(
            SandboxGitServer::Options{{CORVANTA_QUOLT_PATH, "git", "server", workspace},
                                      workspace,
                                      std::chrono::minutes(1),
                                      std::chrono::seconds(1)});
    }

    ProcessResult status(const std::string& folder) {
        return git->run(GitClient::sandboxCommand({"status", "--porcelain"}, true), folder, {}, {},
                        std::chrono::minutes(1));
    }

    // The message of what `operation` throws.
    static std::string failure(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }
};

TEST_F(SandboxGitServerMessagesTest, AStoppedOrEndedServerSaysWhatHappenedWhileDoingWhat) {
    struct Case {
        const char* name;
        int signal;
        std::function<void()> operation;
        std::string said;
    };
    const std::vector<Case> cases{
        {"a git run, stopped", SIGSTOP, [&] { status(repository); },
         std::string(serverName) + "stopped answering while running git status --porcelain in " + repository +
             "; Corvanta gave up on it after "},
        {"a scratch folder, stopped", SIGSTOP, [&] { git->makeScratchFolder(); },
         std::string(serverName) +
             "stopped answering while making a folder for git's scratch files; Corvanta "
             "gave up on it after "},
        {"a git run, killed", SIGKILL, [&] { status(repository); },
         std::string(serverName) + "ended unexpectedly"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(status(repository).status, 0);
        auto process = git->process();
        ASSERT_TRUE(process);
        ASSERT_EQ(kill(*process, test.signal), 0);
        auto said = failure(test.operation);
        kill(*process, SIGKILL);
        EXPECT_TRUE(said.starts_with(test.said)) << said;
        EXPECT_EQ(said.find("Input/output error"), std::string::npos) << said;
        if (test.signal == SIGSTOP) {
            EXPECT_NE(said.find(" seconds without an answer and starts it again for the next git."),
                      std::string::npos)
                << said;
        }
    }
    // The next git starts it again.
    EXPECT_EQ(status(repository).status, 0);
}

TEST_F(SandboxGitServerMessagesTest, AFolderTheServerRefusesIsNamedWithItsReason) {
    auto outside = sandbox / "outside";
    std::filesystem::create_directories(outside);
    auto said = failure([&] { status(outside); });
    EXPECT_EQ(said, "git status --porcelain could not be run in " + outside +
                        ": outside the shared workspace: " + outside + ".");
    said = failure([&] { git->writeScratchFile("/tmp/not-a-scratch-folder", "patch", "x"); });
    EXPECT_EQ(said, std::string(serverName) +
                        "could not write git's scratch file patch: not a scratch folder of this server: "
                        "/tmp/not-a-scratch-folder.");
}

} // namespace
} // namespace corvanta
