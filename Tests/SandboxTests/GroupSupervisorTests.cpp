// The runner without a terminal, ended the ways the host ends a sandboxed run through sudo: a signal
// relayed to the runner alone, or sudo itself killed. Everything the command started ends with it,
// also what ignores the request to stop.

#include "TestSupport/Eventually.h"
#include "TestSupport/ProcessTable.h"
#include "TestSupport/TemporaryDirectory.h"
#include "sandbox/BubblewrapCommand.h"
#include "sandbox/SystemChecks.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta::sandbox {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

// Whether the process is gone: no such process, or one that only waits to be reaped.
bool isGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// The live processes whose command line is `words`. The command's own numbers are of its PID
// namespace, so its processes are found here by what they run.
std::vector<pid_t> liveProcessesRunning(const std::vector<std::string>& words) {
    auto found = testing::processesRunning(words);
    std::erase_if(found, isGone);
    return found;
}

// Stands in for sudo: starts the runner with standard input from the null device, then waits for it.
pid_t startThroughParent(const std::vector<std::string>& words, pid_t& runner) {
    int report[2];
    if (pipe(report) != 0)
        return -1;
    pid_t parent = fork();
    if (parent == 0) {
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            std::vector<char*> pointers;
            for (const auto& word : words)
                pointers.push_back(const_cast<char*>(word.c_str()));
            pointers.push_back(nullptr);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        (void)!write(report[1], &child, sizeof child);
        int status = 0;
        waitpid(child, &status, 0);
        _exit(0);
    }
    close(report[1]);
    (void)!read(report[0], &runner, sizeof runner);
    close(report[0]);
    return parent;
}

TEST(GroupSupervisorTest, EndingARunWithoutATerminalEndsEverythingItsCommandStarted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the profile must be root's";
    if (access(bubblewrapPath, X_OK) != 0)
        GTEST_SKIP() << "bubblewrap is not installed";
    if (auto refusal = userNamespacesRefusal())
        GTEST_SKIP() << *refusal;
    struct Case {
        const char* name;
        std::string script; // starts "sleep <its number>" and waits; touches "started" once it has
        bool killsTheParent;
        int number;
    };
    auto waits = [](const std::string& start, int number) {
        return start + " " + std::to_string(number) + " & touch started; wait\n";
    };
    const std::vector<Case> cases{
        {"the signal sudo relays", waits("sleep", 5101), false, 5101},
        {"sudo killed", waits("sleep", 5102), true, 5102},
        {"a command that ignores the request to stop", "trap '' TERM HUP INT; " + waits("sleep", 5103), false,
         5103},
        {"a child in a session of its own", waits("setsid sleep", 5104), false, 5104},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory folder;
        const auto profile = folder / "profile.sb";
        writeFile(profile, "read-only /\nwritable " + folder.path().string() + "\n");
        chmod(profile.c_str(), 0644);
        const auto script = folder / "run.sh";
        writeFile(script, "cd '" + folder.path().string() + "'\n" + test.script);
        pid_t runner = -1;
        pid_t parent =
            startThroughParent({CORVANTA_SANDBOX_RUNNER_PATH, "-f", profile, "/bin/sh", script}, runner);
        ASSERT_GT(parent, 0);
        ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(folder / "started"); }));
        const auto child = liveProcessesRunning({"sleep", std::to_string(test.number)});
        auto started = liveProcessesRunning({"/bin/sh", script});
        started.insert(started.end(), child.begin(), child.end());
        ASSERT_EQ(child.size(), 1u);
        ASSERT_EQ(started.size(), 2u);

        kill(test.killsTheParent ? parent : runner, test.killsTheParent ? SIGKILL : SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(parent, &status, 0), parent);
        EXPECT_TRUE(testing::eventually([&] { return isGone(runner); }));
        for (pid_t pid : started)
            EXPECT_TRUE(testing::eventually([&] { return isGone(pid); }))
                << "process " << pid << " outlived the run";
        // Whatever a failure left is ended here, by its pid: it was started by this test.
        for (pid_t pid : started)
            if (!isGone(pid))
                kill(pid, SIGKILL);
        if (!isGone(runner))
            kill(runner, SIGKILL);
    }
}

} // namespace
} // namespace corvanta::sandbox
