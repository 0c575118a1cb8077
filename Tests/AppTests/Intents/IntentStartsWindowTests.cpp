#include "AppTests/Support/AppRig.h"
#include "CorvantaData/Agents/HookInstaller.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/StartedApplication.h"

#include <QDir>
#include <QProcess>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

// The processes of this user whose environment names `runtime` as their runtime folder: the instances
// a test started, and nothing else on the machine.
std::vector<pid_t> instancesOn(const std::string& runtime) {
    std::vector<pid_t> found;
    const auto marker = "XDG_RUNTIME_DIR=" + runtime;
    for (const auto& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const auto pid = entry.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        std::ifstream environ("/proc/" + entry.toStdString() + "/environ", std::ios::binary);
        std::string variable;
        while (std::getline(environ, variable, '\0'))
            if (variable == marker) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

// Ends every instance the test started, even when an expectation failed first.
struct InstanceReaper {
    std::string runtime;
    ~InstanceReaper() {
        for (auto pid : instancesOn(runtime))
            ::kill(pid, SIGTERM);
        processEventsUntil([&] { return instancesOn(runtime).empty(); }, 10000);
        for (auto pid : instancesOn(runtime))
            ::kill(pid, SIGKILL);
    }
};

// With no instance running, a command that acts starts the window on its own, waits until it answers,
// then gives the answer. The started window keeps to the test's folders: its state, settings and
// runtime folders come from the XDG variables, its repositories from the settings, its shared
// workspace (where it installs the agents' hook) from the users folder.
TEST(IntentCommandLineWithoutInstance, ShowWorktreeStartsTheWindowThenAnswers) {
    testApplication();
    TemporaryDirectory home;
    const std::string runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::filesystem::create_directories(home / "data/Corvanta");
    std::filesystem::create_directories(home / "config/Corvanta");
    const std::string repositories = home / "repos";
    const std::string repository = repositories + "/api";
    std::filesystem::create_directories(repository);
    git(repository, {"init", "-q", "-b", "main"});
    git(repository, {"commit", "-q", "--allow-empty", "-m", "first"});
    std::ofstream(home / "config/Corvanta/defaults.json")
        << R"({"repositoriesDirectory": ")" << repositories << R"(", "worktreesDirectory": ")"
        << (home / "worktrees") << R"("})";
    InstanceReaper reaper{runtime};

    QProcess process;
    auto environment = startedApplicationEnvironment(home.string());
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Never the machine's own buses: the started window has no one to talk to there.
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString("unix:path=" + (home / "no-bus")));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + (home / "no-bus")));
    process.setProcessEnvironment(environment);
    // Typed in a shell tab, whose folder is a worktree the agent writes.
    process.setWorkingDirectory(QString::fromStdString(repository));
    process.start(QString::fromUtf8(CORVANTA_APP_PATH),
                  {"show-worktree", QString::fromStdString(repository)});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));

    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "Showing api: main.\n");
    // The answer came from a window that now runs on its own (with whatever helpers it started).
    EXPECT_FALSE(instancesOn(runtime).empty());
    // None of them stays in the folder the command was typed in. The git runs that read the repository
    // work in it while they run, and end with their answer.
    const auto worksInTheRepository = [&](pid_t pid) {
        std::error_code error;
        const auto folder = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
        return folder.string().starts_with(repository);
    };
    for (auto pid : instancesOn(runtime))
        EXPECT_TRUE(processEventsUntil([&] { return !worksInTheRepository(pid); }, 10000))
            << pid << " stays in " << repository;
    // It installs the agents' hook in the workspace it was given.
    WorkspacePaths::Account account;
    for (const auto& [name, value] : ownEnvironmentVariables(home.string()))
        if (name == "CORVANTA_LOGIN_NAME")
            account.loginName = value;
    account.homeDirectory = home / "home";
    account.dataHome = home / "data";
    account.usersDirectory = home / "users";
    const auto paths = WorkspacePaths::current(account);
    EXPECT_TRUE(processEventsUntil([&] {
        return std::filesystem::exists(HookInstaller(paths).settingsPath());
    })) << paths.sharedWorkspace;
    EXPECT_TRUE(std::filesystem::is_directory(paths.eventsDirectory()));
}

} // namespace
} // namespace corvanta::testing
