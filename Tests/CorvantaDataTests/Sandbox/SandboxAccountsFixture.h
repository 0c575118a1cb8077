#pragma once

// A real sandbox for one test, made and removed by scripts/setup-sandbox.sh under a throwaway host
// name that is new for every run: the sandbox user and its home, the shared workspace, the profile
// and the sudoers entry, with the runner and quolt built here installed. Commands run through the
// launcher's real words, real sudo, the runner and bubblewrap. It needs root (CI runs as root) and a
// kernel that lets ordinary accounts make user namespaces; otherwise every test skips and says why.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/Launch/SandboxSetup.h"
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "TestSupport/ProcessTable.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <random>
#include <unistd.h>

namespace corvanta::testing {

// The processes of the account `uid` whose command line is `words`.
inline std::vector<pid_t> processesOf(uid_t uid, const std::vector<std::string>& words) {
    return processesRunning(words, uid);
}

class SandboxAccountsFixture : public ::testing::Test {
public:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test makes and removes a throwaway sandbox user";
        if (auto refusal = SandboxSetup::Probe::system().namespacesRefusal())
            GTEST_SKIP() << "bubblewrap cannot run here: " << *refusal;
        std::random_device random;
        host = fmt::format("cvt{:08x}", random());
        launcher = SandvaultLauncher{host};
        shared = launcher.sharedWorkspace();
        home = launcher.sandboxHome();
        made_ = true;
        auto result = setupScript({"--account", "root", "--host", host});
        ASSERT_EQ(result.status, 0) << result.standardOutput << result.standardError;
        passwd* user = getpwnam(launcher.sandboxUser().c_str());
        ASSERT_NE(user, nullptr);
        sandboxUID = user->pw_uid;
        sandboxGID = user->pw_gid;
    }

    void TearDown() override {
        if (!made_)
            return;
        auto result = setupScript({"--account", "root", "--host", host, "--remove"});
        EXPECT_EQ(result.status, 0) << result.standardOutput << result.standardError;
        for (const auto& path :
             {home, shared, launcher.sandboxProfile(), "/etc/sudoers.d/corvanta-sandvault-" + host})
            EXPECT_FALSE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(getpwnam(launcher.sandboxUser().c_str()), nullptr);
    }

    ProcessResult setupScript(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(),
                         {"bash", std::string(CORVANTA_SOURCE_DIR) + "/scripts/setup-sandbox.sh"});
        return runner->run(arguments, std::nullopt,
                           {{"CORVANTA_SANDBOX_RUNNER", CORVANTA_SANDBOX_RUNNER_PATH},
                            {"CORVANTA_QUOLT", CORVANTA_QUOLT_PATH}});
    }

    // Runs the payload as the sandbox user through the launcher's words.
    ProcessResult sandboxed(const std::string& payload) const {
        return runner->run(launcher.command(payload, shared, makeUuid(), "corvanta-test"), std::nullopt, {});
    }

    // The session service of the throwaway host, on the real launcher and terminal server, with
    // the check that the sandbox is set up.
    SessionService makeService(LaunchReporter progress = silentLaunchReporter) {
        auto paths = WorkspacePaths::make(host, shared, home, root / "state/state.json", root / "app");
        QuoltClient quolt(runner, launcher, false, std::nullopt, progress);
        SessionService service(paths, GitClient(runner, [] { return true; }), quolt,
                               GitHubClient(runner, [] { return true; }), TranscriptReader{},
                               EventSpool{paths.eventsDirectory()}, MetadataStore(paths.metadataFile),
                               std::vector<std::shared_ptr<const AgentRunner>>{
                                   std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()},
                               runner, std::nullopt, FoundationModelClient{}, progress, defaults);
        service.sandboxProblem = [launcher = launcher] {
            return SandboxSetup::problem(launcher, SandboxSetup::Probe::system());
        };
        return service;
    }

    // A file or folder of the sandbox user's, as it would have made it.
    void handOver(const std::string& path) const {
        ASSERT_EQ(lchown(path.c_str(), sandboxUID, sandboxGID), 0);
    }

    std::string host;
    SandvaultLauncher launcher;
    std::string shared;
    std::string home;
    uid_t sandboxUID = 0;
    gid_t sandboxGID = 0;
    TemporaryDirectory root;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ProcessRunner> runner = std::make_shared<FoundationProcessRunner>();

private:
    bool made_ = false;
};

} // namespace corvanta::testing
