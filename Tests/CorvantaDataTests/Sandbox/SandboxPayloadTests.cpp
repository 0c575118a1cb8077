// Payloads run across two accounts: the host (root) and a throwaway sandbox user.

#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaData/Sessions/Launch/SessionDefaults.h"
#include "CorvantaData/Terminal/QuoltClient.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"
#include "TestSupport/Eventually.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

struct SandboxPayloadTest : testing::SandboxAccountsFixture {
    struct stat status(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info;
    }
};

TEST_F(SandboxPayloadTest, BothAccountsWriteAndReadTheSharedWorkspace) {
    auto folder = shared + "/exchange";
    auto fromSandbox = folder + "/from-sandbox.txt";
    auto result =
        sandboxed("mkdir " + shellQuoted(folder) + " && printf 'made inside' > " + shellQuoted(fromSandbox));
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(readFile(fromSandbox), "made inside");
    // Everything in the workspace belongs to the sandbox user's group and to no one else.
    EXPECT_EQ(status(fromSandbox).st_uid, sandboxUID);
    EXPECT_EQ(status(fromSandbox).st_gid, sandboxGID);
    EXPECT_EQ(status(fromSandbox).st_mode & 07, 0u);

    // A file the host makes with its usual mode stays writable for the sandbox user, and the other
    // way round.
    auto fromHost = folder + "/from-host.txt";
    writeFile(fromHost, "made outside\n");
    EXPECT_EQ(status(fromHost).st_gid, sandboxGID);
    result =
        sandboxed("printf 'and inside' >> " + shellQuoted(fromHost) + " && cat " + shellQuoted(fromSandbox));
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "made inside");
    EXPECT_EQ(readFile(fromHost), "made outside\nand inside");
}

TEST_F(SandboxPayloadTest, APayloadReachesTheSandboxShellUnchanged) {
    // sudo's login shell would expand "$" and drop escaped line feeds on the way.
    auto result = sandboxed("printf '%s|' \"first\nsecond\" '$HOME' \"$USER\"");
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "first\nsecond|$HOME|sandvault-" + host + "|");
}

TEST_F(SandboxPayloadTest, TheSandboxUserReadsWhatTheHostWroteForItAndNoOneElseCan) {
    auto service = makeService();
    const std::string prompt = "Fix the \"login\" page — it's broken\nsecond line";
    auto promptFile = service.writePrompt(prompt, "corvanta--app--login--claude");
    publishSessionChoices(service.paths, {});
    auto defaultsFile = SessionDefaults::filePath(service.paths);
    for (const auto& file : {promptFile, defaultsFile}) {
        auto info = status(file);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << file;
        EXPECT_EQ(info.st_gid, sandboxGID) << file;
    }
    auto result = sandboxed("cat " + shellQuoted(promptFile));
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, prompt);
    result = sandboxed("cat " + shellQuoted(defaultsFile) + " >/dev/null");
    EXPECT_EQ(result.status, 0) << result.standardError;
}

TEST_F(SandboxPayloadTest, TheSandboxCannotWriteTheSystemOrTheHostHomeNorSeeOtherHomes) {
    auto probe = "cvt-probe-" + host;
    auto result = sandboxed("touch /etc/" + probe);
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(std::filesystem::exists("/etc/" + probe));

    // The host home (root's) shows empty inside, and what is written there stays inside.
    result = sandboxed("ls -A /root; touch /root/" + probe);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_FALSE(std::filesystem::exists("/root/" + probe));

    auto other = "/home/" + probe;
    std::filesystem::create_directories(other);
    writeFile(other + "/secret", "not for agents");
    result = sandboxed("ls -a /home; cat " + shellQuoted(other + "/secret"));
    std::filesystem::remove_all(other);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.standardOutput, ".\n..\nShared\n" + launcher.sandboxUser() + "\n");
    EXPECT_EQ(result.standardOutput.find("not for agents"), std::string::npos);
}

TEST_F(SandboxPayloadTest, TheTerminalServerOutlivesTheCommandThatStartedIt) {
    QuoltClient client(runner, launcher, false);
    client.ensureServer();
    // Each sandboxed command has a /tmp of its own: the next one finds the server by its socket in
    // the sandbox home.
    EXPECT_NO_THROW(client.snapshotRows());
    auto result = sandboxed("ls " + shellQuoted(home + "/.tmux"));
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_NE(result.standardOutput, "");
}

TEST_F(SandboxPayloadTest, AnOrdinaryHostAccountRunsTheLauncherWordsWithoutAPassword) {
    // A second, non-root host account with a sandbox of its own.
    auto account = "cvh" + host.substr(3);
    SandvaultLauncher other{account};
    ASSERT_EQ(
        runner->run({"useradd", "--create-home", "--shell", "/bin/sh", account}, std::nullopt, {}).status, 0);
    auto setUp = setupScript({"--account", account});
    auto words = other.command("id -un; printf hi > " + shellQuoted(other.sharedWorkspace() + "/note"),
                               other.sharedWorkspace(), makeUuid(), "corvanta-test");
    words.insert(words.begin() + 1, "-n"); // never ask for a password
    words.insert(words.begin(), {"runuser", "-u", account, "--"});
    auto result = runner->run(words, std::nullopt, {});
    auto refused = runner->run({"runuser", "-u", account, "--", "sudo", "-n", "--user=" + other.sandboxUser(),
                                "/bin/sh", "-c", "id"},
                               std::nullopt, {});
    auto removed = setupScript({"--account", account, "--remove"});
    runner->run({"userdel", "--remove", account}, std::nullopt, {});

    ASSERT_EQ(setUp.status, 0) << setUp.standardError;
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, other.sandboxUser() + "\n");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(removed.status, 0) << removed.standardError;
}

// A command that leaves a child in a session of its own and then waits past its limit: the limit
// ends the child too, since everything the command started lives in the command's PID namespace.
TEST_F(SandboxPayloadTest, AChildInASessionOfItsOwnEndsAtTheCommandsLimit) {
    auto words = launcher.command("setsid sleep 1237 & sleep 1238", shared, makeUuid(), "corvanta-test");
    ASSERT_TRUE(testing::eventually([&] {
        return testing::processesOf(sandboxUID, {"sleep", "1237"}).empty();
    })) << "a child of an earlier run";
    EXPECT_THROW(runner->run(words, std::nullopt, {}, std::nullopt, {}, std::chrono::seconds(2)),
                 TimeLimitError);
    EXPECT_TRUE(testing::eventually([&] {
        return testing::processesOf(sandboxUID, {"sleep", "1237"}).empty();
    })) << "the child outlived the command's limit";
    EXPECT_TRUE(testing::eventually([&] {
        return testing::processesOf(sandboxUID, {"sleep", "1238"}).empty();
    }));
}

// The application killed outright (a crash, SIGKILL) while a sandboxed command runs: sudo stays, the
// host's output goes through files and its signals cannot cross to the sandbox account, yet what the
// command started ends soon after, long before the command's limit, on both of the runner's roads: a
// sandbox of the command's own (where a child in a session of its own ends too) and the terminal
// server's (the quolt commands).
TEST_F(SandboxPayloadTest, ACommandEndsSoonAfterTheApplicationIsKilledOutright) {
    struct Road {
        bool terminalServer;
        std::string payload;
        std::vector<std::vector<std::string>> started;
    };
    const Road roads[] = {
        {false, "setsid sleep 1239 & sleep 1240", {{"sleep", "1239"}, {"sleep", "1240"}}},
        {true, "sleep 1241 & sleep 1242", {{"sleep", "1241"}, {"sleep", "1242"}}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.payload);
        auto words = road.terminalServer
                         ? launcher.terminalServerCommand(road.payload, shared, makeUuid(), "corvanta-test")
                         : launcher.command(road.payload, shared, makeUuid(), "corvanta-test");
        auto count = [&] {
            std::size_t found = 0;
            for (const auto& process : road.started)
                found += testing::processesOf(sandboxUID, process).size();
            return found;
        };
        ASSERT_TRUE(testing::eventually([&] { return count() == 0; })) << "a command of an earlier run";
        // The application: it starts the command through the product's runner and waits for it.
        pid_t application = fork();
        ASSERT_GE(application, 0);
        if (application == 0) {
            try {
                runner->run(words, std::nullopt, {}, std::nullopt, {}, std::chrono::minutes(5));
            } catch (...) {
            }
            _exit(0);
        }
        bool started = testing::eventually([&] { return count() == road.started.size(); });
        kill(application, SIGKILL);
        int status = 0;
        waitpid(application, &status, 0);
        ASSERT_TRUE(started) << "the command did not start";
        EXPECT_TRUE(testing::eventually([&] { return count() == 0; }))
            << "the command outlived the application that started it";
    }
}

} // namespace
} // namespace corvanta
