#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaData/Sessions/Panes/SessionPane.h"
#include "CorvantaData/Terminal/LastPanes.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "CorvantaDomain/Kit/Base64.h"

#include <atomic>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace corvanta::testing {
namespace {

using QuoltClientServerTests = QuoltServerFixture;
using namespace std::chrono_literals;

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The logged calls with every payload that travelled as base64 written out.
std::string decodedPayloads(std::string text) {
    // Both texts have to match the shell command around a payload to the character; a call written
    // in another way stays undecoded.
    const std::string opening = "print -rn -- ", closing = " | base64 -d";
    // After a replacement the search resumes inside the decoded text, so a payload nested in
    // another one is written out as well.
    for (auto at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
        auto end = text.find(closing, at);
        // With no closing text after this opening there is none after a later one either, so the
        // whole loop can end.
        if (end == std::string::npos)
            break;
        // The opening is 13 characters long and the closing 12. With `at` 5 and `end` 26 the
        // payload is the 8 characters from 18, and the replacement covers 33 characters from 5.
        auto bytes =
            base64::decode(std::string_view(text).substr(at + opening.size(), end - at - opening.size()));
        // A payload that does not decode is left as it stands, and the search moves on past it.
        if (bytes)
            text.replace(at, end + closing.size() - at, std::string(bytes->begin(), bytes->end()));
    }
    return text;
}

// A session whose agent stand-in keeps the terminal and has declared itself idle; its pane.
std::string startIdleAgent(QuoltServerFixture& fixture, QuoltClient& terminal, const std::string& name) {
    // The script has to exist before the session runs its name. The sleep keeps a process in the
    // pane's foreground for longer than the test needs.
    fixture.writeScript("claude", "sleep 600\n");
    terminal.newSession(name, fixture.root / "work", "claude");
    auto pane = terminal.snapshotRows().at(0).paneID;
    // EXPECT is used here because gtest's ASSERT macros return without a value, which a function
    // returning a string cannot do.
    EXPECT_EQ(fixture.quolt({"agent", "set", pane, "idle", "--agent", "claude"}).status, 0);
    // Callers go on to wait for a change away from idle. A wait begun before idle is visible could
    // take the arrival of idle itself for that change.
    EXPECT_TRUE(eventually([&] { return terminal.snapshotRows()[0].activity == AgentActivity::idle; }));
    return pane;
}

TEST_F(QuoltClientServerTests, RacingCallersStartTheServerOnceAndARunningServerIsLeftAlone) {
    // A quolt in front of the real one counts the server starts.
    writeScript("quolt", "[ \"$*\" = server ] && echo start >>'" + root / "starts" + "'\nexec '" +
                             CORVANTA_QUOLT_PATH + "' \"$@\"\n");
    auto shared = client();
    std::vector<std::future<void>> callers;
    // The explicit async policy gives each caller its own thread. The default policy may defer the
    // work to `get`, and the callers would then run one after another without racing.
    for (int i = 0; i < 4; ++i)
        callers.push_back(std::async(std::launch::async, [copy = shared] { copy.ensureServer(); }));
    // `get` rethrows what `ensureServer` threw in its thread, so a failed caller fails the test.
    for (auto& caller : callers)
        caller.get();
    EXPECT_EQ(readFile(root / "starts"), "start\n");
    EXPECT_NO_THROW(shared.snapshotRows());

    std::string log = root / "home/.config/quolt/corvanta-server.log";
    std::string logged = readFile(log);
    EXPECT_NE(logged.find("server started"), std::string::npos) << logged;
    // With the server up, a further call may neither add a line to `starts` nor touch the log, so
    // both are compared with what they held before.
    shared.ensureServer();
    EXPECT_EQ(readFile(root / "starts"), "start\n");
    EXPECT_EQ(readFile(log), logged);
    // Five lines are the four racing callers and the one later call; reading the snapshot narrates
    // nothing.
    EXPECT_EQ(narration.taken(), std::vector<std::string>(5, QuoltClient::checkingServerText));

    // Every check ran as its own sandboxed shell, named for starting the server.
    auto calls = decodedPayloads(readFile(root / "sudo.log"));
    auto checks = occurrences(calls, "quolt server &>");
    // The number of checks has only a lower bound; the equality after it asks for the session name
    // exactly as often as the start command.
    EXPECT_GE(checks, 2u);
    EXPECT_EQ(occurrences(calls, "CORVANTA_SESSION=corvanta-server"), checks) << calls;
}

TEST_F(QuoltClientServerTests, AServerThatNeverAnswersFailsWithItsLog) {
    writeScript("quolt", "[ \"$*\" = server ] && { echo 'cannot listen here' >&2; exit 1; }\nexit 1\n");
    try {
        client(true).ensureServer();
        // Reached only when `ensureServer` returns normally, which would mean a dead server passed
        // for a running one.
        FAIL() << "no error";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "quolt server");
        EXPECT_NE(error.result.standardError.find("cannot listen here"), std::string::npos)
            << error.result.standardError;
    }
}

TEST_F(QuoltClientServerTests, TheWorktreesEntryIsAppendedOnceAndEscapedForToml) {
    auto terminal = client();
    terminal.ensureServer();
    std::string config = root / "home/.config/quolt/config.toml";
    // The apostrophe tries the shell quoting on the way to the file, the double quotes and the
    // backslash try the TOML escaping.
    std::string folder = root / "work/it's \"quoted\" \\ here";
    terminal.configureWorktrees(folder);
    // The second folder differs from the first, so a second append or an overwrite would show in
    // the file.
    terminal.configureWorktrees(root / "work/second");

    // In a TOML basic string a double quote becomes \" and a backslash becomes \\, while the
    // apostrophe needs no escape.
    std::string escaped = root / "work/it's \\\"quoted\\\" \\\\ here";
    EXPECT_EQ(readFile(config), "\n[worktrees]\ndirectory = \"" + escaped + "\"\n");
    auto calls = readFile(root / "sudo.log");
    // Both calls go through the sandbox, although only the first one changes the file.
    EXPECT_EQ(occurrences(calls, "CORVANTA_SESSION=corvanta-config"), 2u);
}

TEST_F(QuoltClientServerTests, AnExistingWorktreesTableIsLeftAsItIs) {
    std::filesystem::create_directories(root / "home/.config/quolt");
    std::string config = root / "home/.config/quolt/config.toml";
    writeFile(config, "[worktrees]\ndirectory = \"/elsewhere\"\n");
    client(true).configureWorktrees(root / "work");
    EXPECT_EQ(readFile(config), "[worktrees]\ndirectory = \"/elsewhere\"\n");
}

TEST_F(QuoltClientServerTests, ANewSessionRunsItsCommandAndIsReadBack) {
    // The agent stand-in keeps the terminal, like an agent tool does.
    writeScript("claude", "echo \"agent in $PWD with $CORVANTA_SESSION\"\nsleep 600\n");
    auto terminal = client();
    std::string directory = root / "work";
    // The shell reads the last word as the single argument it's. The narration below must show the
    // command as it was given, quoting included.
    terminal.newSession("corvanta-demo", directory, "claude --resume 'it'\\''s'");

    auto rows = terminal.snapshotRows();
    ASSERT_EQ(rows.size(), 1u);
    const auto pane = rows[0].paneID;
    // The server picks the pane's ID, so the expected lines can only be built after the snapshot
    // has been read.
    EXPECT_EQ(narration.taken(), (std::vector<std::string>{
                                     QuoltClient::checkingServerText,
                                     "Creating the workspace `corvanta-demo`",
                                     "Workspace created; its pane is `" + pane + "`",
                                     "Running `claude --resume 'it'\\''s'`",
                                     QuoltClient::waitingForAgentText,
                                 }));
    EXPECT_EQ(rows[0].sessionName, "corvanta-demo");
    EXPECT_EQ(rows[0].currentPath, directory);
    EXPECT_TRUE(terminal.confirmations->contains(pane));

    auto holder = terminal.foreground(pane);
    EXPECT_FALSE(holder.shellInForeground);
    EXPECT_TRUE(holder.processName) << "the agent's process is named";
    EXPECT_GT(terminal.shellPID(pane).value_or(0), 1);
    // The script's output reaches the pane some time after the session exists. The line shows that
    // both the folder and the session name arrived in the agent's environment.
    ASSERT_TRUE(eventually([&] {
        return terminal.readOutput("corvanta-demo", 50)
                   .value_or("")
                   .find("agent in " + directory + " with corvanta-demo") != std::string::npos;
    })) << terminal.readPane(pane, 50).value_or("(none)");
    // An unknown pane gives no value rather than an empty text or an exception.
    EXPECT_EQ(terminal.readPane("%999999", 5), std::nullopt);

    ASSERT_TRUE(eventually([&] { return terminal.snapshotRows()[0].agent == "claude"; }));
    auto panes = terminal.panes();
    ASSERT_EQ(panes.size(), 1u);
    EXPECT_EQ(panes[0].sessionName, "corvanta-demo");
    EXPECT_FALSE(panes[0].isFinished);
    EXPECT_EQ(panes[0].currentPath, directory);
    LastPanes last;
    last.store(panes, Date::now());
    // The activity is copied from the pane just read, because this test does not set one; the
    // other fields are compared with known values.
    EXPECT_EQ(sessionPanes(last.held().panes),
              (std::vector<SessionPane>{{"corvanta-demo", pane, false, panes[0].activity, directory}}));

    EXPECT_EQ(terminal.killSession("corvanta-demo"), 1);
    EXPECT_TRUE(terminal.snapshotRows().empty());
    // Killing a session that is already gone is no error and reports 0.
    EXPECT_EQ(terminal.killSession("corvanta-demo"), 0);
}

TEST_F(QuoltClientServerTests, AFinishedCommandLeavesItsPaneToTheShell) {
    auto terminal = client(true);
    // The shell never hands over; a caller that gives up ends the wait after the first check.
    std::stop_source impatient;
    impatient.request_stop();
    // The arithmetic separates output from input: the typed line holds $((6*7)), and only a shell
    // that ran it prints typed-42.
    terminal.newSession("plain", root / "work", "echo typed-$((6*7))", impatient.get_token());
    auto pane = terminal.snapshotRows().at(0).paneID;
    ASSERT_TRUE(eventually(
        [&] { return terminal.readPane(pane, 20).value_or("").find("typed-42") != std::string::npos; }));
    auto panes = terminal.panes();
    ASSERT_EQ(panes.size(), 1u);
    // With the command over, the shell holds the pane again. That counts as finished, and without
    // an agent there is no activity.
    EXPECT_TRUE(panes[0].isFinished);
    EXPECT_EQ(panes[0].activity, std::nullopt);

    terminal.typeText("echo sent-$((5*5))\n", "plain");
    EXPECT_TRUE(eventually(
        [&] { return terminal.readPane(pane, 20).value_or("").find("sent-25") != std::string::npos; }));
}

TEST_F(QuoltClientServerTests, WaitingForAnAgentEndsWhenItsStateChanges) {
    auto terminal = client();
    auto pane = startIdleAgent(*this, terminal, "waiting");
    EXPECT_TRUE(terminal.waitForAgent("waiting", 20000));

    // The wait blocks, so it runs on its own thread. Nothing fixes whether it begins before or
    // after the state is set, so it must also answer true when the pane has already left idle.
    auto change = std::async(std::launch::async,
                             [&] { return terminal.waitForAgentChange(pane, AgentActivity::idle, 20000); });
    ASSERT_EQ(quolt({"agent", "set", pane, "blocked"}).status, 0);
    EXPECT_TRUE(change.get());
    EXPECT_EQ(terminal.snapshotRows()[0].activity, AgentActivity::blocked);
    // Here the known state is the current one and nothing changes it, so the wait runs out after
    // 300 milliseconds and answers false.
    EXPECT_FALSE(terminal.waitForAgentChange(pane, AgentActivity::blocked, 300));
}

TEST_F(QuoltClientServerTests, ACancelledWaitEndsItsChild) {
    auto terminal = client();
    auto pane = startIdleAgent(*this, terminal, "cancelled");

    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] {
        // The time-out is over 16 minutes, so only the stop can end the wait in time, and the odd
        // number lets pgrep tell this child from other waits.
        return terminal.waitForAgentChange(pane, AgentActivity::idle, 987654, stop.get_token());
    });
    auto waiters = [&] {
        return runner->run({"pgrep", "-f", "timeout 987654"}, std::nullopt, {}).standardOutput;
    };
    // The stop is sent only once the child exists; an earlier one could end the wait before there
    // was a child to clean up.
    ASSERT_TRUE(eventually([&] { return !waiters().empty(); }));
    stop.request_stop();
    EXPECT_FALSE(waiting.get());
    EXPECT_TRUE(eventually([&] { return waiters().empty(); })) << waiters();
}

TEST_F(QuoltClientServerTests, ACommandThatNeverAnswersIsStoppedAtItsTimeLimit) {
    // A quolt first on PATH that waits for ever on a named pipe nobody writes.
    auto pipe = root / "never-written";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a named pipe for reading blocks until a writer opens it. `exec` replaces the shell
    // with cat, whose command line carries the pipe's path for pgrep to find.
    writeScript("quolt", "exec cat '" + pipe + "'\n");
    auto waiters = [&] { return runner->run({"pgrep", "-f", pipe}, std::nullopt, {}).standardOutput; };
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "inside the sandbox" : "as the sandbox user");
        auto terminal = client(inside);
        terminal.timeLimits.command = 300ms;
        try {
            terminal.quolt({"api", "snapshot"}, true);
            // ADD_FAILURE records the failure without leaving the test, so the remaining checks
            // and the second round still run.
            ADD_FAILURE() << "quolt returned";
        } catch (const TimeLimitError& error) {
            // The message names the quolt call alone, and the same text is expected with and
            // without the sandbox around it.
            EXPECT_EQ(std::string(error.what()),
                      "quolt api snapshot did not finish within 300 milliseconds and was stopped.");
        }
        // The server start script waits on the same quolt.
        try {
            terminal.ensureServer();
            ADD_FAILURE() << "the server start returned";
        } catch (const TimeLimitError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "quolt server did not finish within 300 milliseconds and was stopped.");
        }
        // A wait gets its time-out on top of the limit, and answers as one that saw no change.
        EXPECT_FALSE(terminal.waitForAgentChange("%1", std::nullopt, 200));
        // Nothing it started is left waiting.
        EXPECT_TRUE(eventually([&] { return waiters().empty(); })) << waiters();
    }
}

} // namespace
} // namespace corvanta::testing
