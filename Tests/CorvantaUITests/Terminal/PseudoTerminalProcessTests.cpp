/*
 * Runs real /bin/sh children on pseudo-terminals and checks what comes back through the delegate.
 * A Recorder gathers output, exit status and failure text while waitFor keeps the Qt event loop
 * turning, so a test starts a process, waits for a condition and only then compares. Tests that
 * send a signal first wait for the child to print "ready", which proves that the script has got
 * that far. The Recorder is declared before the process that points to it, and so outlives it.
 */
#include "CorvantaUI/Terminal/PseudoTerminalProcess.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/TestApplication.h"

#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>

using namespace corvanta;

namespace {

// Keeps what the process reports, for the test to read after waiting. The size of 7 rows by 33
// columns is an unusual one, so a child that prints it must have got it from here.
struct Recorder : PseudoTerminalProcessDelegate {
    std::string output;
    // Stays empty until the exit is reported, which tells a running child from one that ended with
    // status 0.
    std::optional<int> exitStatus;
    std::string failure;
    PseudoTerminalWindowSize size{7, 33, 0, 0};
    void processOutput(std::span<const std::uint8_t> bytes) override {
        output.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void processExited(int status) override { exitStatus = status; }
    PseudoTerminalWindowSize windowSize() override { return size; }
    void processFailedToStart(const std::string& message) override { failure = message; }
};

// Puts a PATH in front of the default variables so that the scripts find tools such as stty and
// sleep.
std::vector<std::string> environment() {
    std::vector<std::string> result{"PATH=/usr/bin:/bin"};
    const auto defaults = PseudoTerminalProcess::defaultEnvironment();
    result.insert(result.end(), defaults.begin(), defaults.end());
    return result;
}

// Processes Qt events while it polls, which a plain sleep would not do. It gives up after 15
// seconds and returns false, so callers assert on the result.
bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 15000);
}

} // namespace

TEST(PseudoTerminalProcess, RunsOnATerminalOfTheAskedSizeAndReportsOutputAndExit) {
    corvanta::testing::testApplication();
    Recorder recorder;
    PseudoTerminalProcess process(&recorder);
    ASSERT_TRUE(process.start("/bin/sh",
                              {"-c", "stty size; test -t 0 && echo tty; echo \"$TERM $COLORTERM\"; exit 3"},
                              environment(), "/"));
    EXPECT_GT(process.processId(), 0);
    ASSERT_TRUE(waitFor([&] { return recorder.exitStatus.has_value(); }));
    EXPECT_EQ(*recorder.exitStatus, 3);
    // stty prints rows before columns. Each line ends in \r\n because the terminal turns the
    // child's \n into that pair.
    EXPECT_EQ(recorder.output, "7 33\r\ntty\r\nxterm-256color truecolor\r\n");
    EXPECT_FALSE(process.running());
}

TEST(PseudoTerminalProcess, InputReachesTheChildAndSizeChangesAreSeen) {
    corvanta::testing::testApplication();
    Recorder recorder;
    PseudoTerminalProcess process(&recorder);
    ASSERT_TRUE(
        process.start("/bin/sh", {"-c", "read line; stty size; echo \"got $line\""}, environment(), "/"));
    // The shell is blocked in read until the line arrives, so the new size is set before stty
    // runs. With the two steps swapped, stty could still print the old size.
    process.setWindowSize({40, 120, 960, 640});
    const std::string line = "hello\n";
    process.write(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    ASSERT_TRUE(waitFor([&] { return recorder.exitStatus.has_value(); }));
    // Searches instead of comparing the whole, because the terminal may also echo the typed
    // "hello" ahead of the script's own output.
    EXPECT_NE(recorder.output.find("40 120\r\ngot hello"), std::string::npos) << recorder.output;
}

TEST(PseudoTerminalProcess, StartsInTheWorkingDirectoryWithExactlyTheGivenEnvironment) {
    corvanta::testing::testApplication();
    corvanta::testing::TemporaryDirectory folder;
    Recorder recorder;
    PseudoTerminalProcess process(&recorder);
    // Passes two variables of its own in place of environment(), so anything the class added by
    // itself, such as HOME, would show in the list.
    ASSERT_TRUE(process.start("/bin/sh", {"-c", "pwd; env | sort"}, {"PATH=/usr/bin:/bin", "ONLY=this"},
                              folder.path().string()));
    ASSERT_TRUE(waitFor([&] { return recorder.exitStatus.has_value(); }));
    // A shell may set variables of its own, PWD for one, so the output is searched for single
    // entries and not matched as a whole.
    EXPECT_NE(recorder.output.find(folder.path().string() + "\r\n"), std::string::npos) << recorder.output;
    EXPECT_NE(recorder.output.find("ONLY=this"), std::string::npos);
    EXPECT_EQ(recorder.output.find("HOME="), std::string::npos);
}

TEST(PseudoTerminalProcess, AFailedStartIsReportedWithItsReason) {
    corvanta::testing::testApplication();
    struct Case {
        std::string executable;
        std::string directory;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/program", "/", "cannot run /nonexistent/program: No such file or directory"},
        {"/bin/sh", "/nonexistent/folder", "cannot enter /nonexistent/folder: No such file or directory"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        PseudoTerminalProcess process(&recorder);
        // start() returns true even for these cases: the failure comes later through the delegate,
        // as a message and then, or before it, exit status 127. That is why the wait asks for
        // both.
        ASSERT_TRUE(process.start(c.executable, {}, environment(), c.directory));
        ASSERT_TRUE(waitFor([&] { return !recorder.failure.empty() && recorder.exitStatus.has_value(); }));
        EXPECT_EQ(recorder.failure, c.message);
        EXPECT_EQ(*recorder.exitStatus, 127);
    }
}

TEST(PseudoTerminalProcess, TerminateEndsTheChildAndAHangUpReachesIt) {
    corvanta::testing::testApplication();
    Recorder recorder;
    PseudoTerminalProcess process(&recorder);
    ASSERT_TRUE(process.start("/bin/sh",
                              {"-c", "trap 'echo hup; exit 9' HUP; echo ready; while :; do read line; done"},
                              environment(), "/"));
    // By the time "ready" is printed the trap is set. A hang-up sent earlier would end the shell
    // by the signal's default action, and status 9 would never be seen.
    ASSERT_TRUE(waitFor([&] { return recorder.output.find("ready") != std::string::npos; }));
    kill(process.processId(), SIGHUP);
    ASSERT_TRUE(waitFor([&] { return recorder.exitStatus.has_value(); }));
    EXPECT_EQ(*recorder.exitStatus, 9);
    EXPECT_NE(recorder.output.find("hup"), std::string::npos);

    Recorder second;
    PseudoTerminalProcess stubborn(&second);
    ASSERT_TRUE(
        stubborn.start("/bin/sh", {"-c", "echo ready; while :; do sleep 1; done"}, environment(), "/"));
    ASSERT_TRUE(waitFor([&] { return second.output.find("ready") != std::string::npos; }));
    stubborn.terminate();
    ASSERT_TRUE(waitFor([&] { return second.exitStatus.has_value(); }));
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: 128 + 15
    // = 143 for SIGTERM.
    EXPECT_EQ(*second.exitStatus, 128 + SIGTERM);
}

TEST(PseudoTerminalProcess, TheLoginShellIsAnExecutable) {
    const std::string shell = PseudoTerminalProcess::loginShell();
    EXPECT_EQ(access(shell.c_str(), X_OK), 0) << shell;
}

TEST(PseudoTerminalProcess, AChildStillRunningWhenTheRunnerGoesIsEndedAndReaped) {
    corvanta::testing::testApplication();
    Recorder recorder;
    // Lives outside the block because the number is still needed once the process object is gone.
    pid_t pid = 0;
    {
        PseudoTerminalProcess process(&recorder);
        ASSERT_TRUE(
            process.start("/bin/sh", {"-c", "echo ready; while :; do sleep 1; done"}, environment(), "/"));
        ASSERT_TRUE(waitFor([&] { return recorder.output.find("ready") != std::string::npos; }));
        pid = process.processId();
    }
    // Gone and reaped: not even a zombie is left under that number.
    EXPECT_TRUE(waitFor([&] { return kill(pid, 0) != 0 && errno == ESRCH; }));
    // The recorder is still alive here, yet it was told nothing: destroying the process object
    // ends the child without a call to processExited.
    EXPECT_FALSE(recorder.exitStatus.has_value());
}
