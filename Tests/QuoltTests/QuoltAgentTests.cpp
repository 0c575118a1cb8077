/*
 * Runs the real quolt against a private tmux server and checks which agent and status a pane
 * reports. The status comes from three sources: hook events appended to the session's file, an
 * explicit `agent set`, or, for codex, the pane's output. Most tests put a script on PATH, run it
 * in the pane and wait until the snapshot shows it before they cause a change. Where the change
 * itself must wake a client, a background wait is started first.
 */
#include "QuoltFixture.h"

namespace corvanta::testing {
namespace {

using QuoltAgentTests = QuoltFixture;

// A background `agent wait`; its status once it ends.
class Waiter {
public:
    explicit Waiter(std::vector<std::string> words) {
        words.insert(words.begin(), quoltPath);
        child = quolt::spawnPiped(words);
    }
    // A child that finish() has not collected is killed and reaped here, so a failed test leaves
    // no waiting client behind.
    ~Waiter() {
        if (child.pid > 0) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
        close(child.input);
        close(child.output);
    }
    // With WNOHANG, waitpid gives 0 while the child runs. Once the child has ended, the same call
    // reaps it and stores the raw status that finish() decodes.
    bool running() { return child.pid > 0 && waitpid(child.pid, &status, WNOHANG) == 0; }
    // Gives none if the child still runs at the bound, and -1 if a signal ended it. After success
    // the pid is cleared, because the system may reuse the number and the destructor must not
    // signal it.
    std::optional<int> finish(std::chrono::milliseconds bound = std::chrono::seconds(15)) {
        if (!eventually([&] { return !running(); }, bound))
            return std::nullopt;
        child.pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    quolt::PipedChild child;
    int status = 0;
};

// Repeats --until for each state: {"done", "blocked"} becomes --until done --until blocked, and
// reaching either one ends the wait.
std::vector<std::string> waitWords(const std::string& pane, const std::vector<std::string>& states,
                                   const std::string& timeout) {
    std::vector<std::string> words{"agent", "wait", pane};
    for (const auto& state : states)
        words.insert(words.end(), {"--until", state});
    words.insert(words.end(), {"--timeout", timeout});
    return words;
}

TEST_F(QuoltAgentTests, HookEventsSetTheStatusOfTheAgentInThePane) {
    startServer();
    std::string pane = createWorkspace("hooked");
    // The stand-in is named like the agent tool and keeps the foreground without printing.
    writeScript("claude", "sleep 600\n");
    ok({"pane", "run", pane, "claude --resume"});
    // The agent must be seen running before the first event is written, since events older than
    // the agent do not count.
    ASSERT_TRUE(eventually([&] { return snapshotPane(pane).value("agent", "") == "claude"; }))
        << snapshotPane(pane);

    appendEvent("hooked", "SessionStart");
    EXPECT_EQ(quolt(waitWords(pane, {"idle"}, "10000")).status, 0);
    EXPECT_EQ(snapshotPane(pane)["agent_status"], "idle");

    // Each event moves a waiting client on, woken by the file changing.
    struct Case {
        const char* event;
        const char* status;
    };
    // Each status differs from the one before it, starting from idle, so no wait can be met by a
    // status already held.
    for (const Case& entry : std::vector<Case>{{"UserPromptSubmit", "working"},
                                               {"PermissionRequest", "blocked"},
                                               {"PostToolUse", "working"},
                                               {"Stop", "done"}}) {
        Waiter waiter(waitWords(pane, {entry.status}, "20000"));
        EXPECT_TRUE(waiter.running()) << entry.event;
        appendEvent("hooked", entry.event);
        EXPECT_EQ(waiter.finish(), 0) << entry.event;
        EXPECT_EQ(snapshotPane(pane)["agent_status"], entry.status) << entry.event;
    }

    // The script is still sleeping in the foreground, so it is the event that removes both the
    // agent and its status.
    appendEvent("hooked", "SessionEnd");
    Json ended = snapshotPane(pane);
    EXPECT_FALSE(ended.contains("agent")) << ended;
    EXPECT_FALSE(ended.contains("agent_status")) << ended;
}

TEST_F(QuoltAgentTests, EventsOfAnotherSessionOrAnEarlierAgentDoNotCount) {
    startServer();
    std::string pane = createWorkspace("mine");
    // The label doubles as the session name, which picks the file: "mine" reads mine.jsonl.
    appendEvent("mine", "PermissionRequest"); // written before this agent started
    writeScript("claude", "sleep 600\n");
    ok({"pane", "run", pane, "claude"});
    ASSERT_TRUE(eventually([&] { return snapshotPane(pane).value("agent", "") == "claude"; }));
    // The file's time must be older than the agent by more than the clock's rounding.
    auto old = std::filesystem::last_write_time(eventsDirectory + "/mine.jsonl");
    std::filesystem::last_write_time(eventsDirectory + "/mine.jsonl", old - std::chrono::seconds(30));
    // This event is fresh, so only its session name keeps it from counting for the pane.
    appendEvent("other", "PermissionRequest");
    EXPECT_NE(snapshotPane(pane).value("agent_status", ""), "blocked");
    // The snapshot above looks once; this wait also catches a blocked status that turns up a
    // little later.
    EXPECT_NE(quolt(waitWords(pane, {"blocked"}, "300")).status, 0);
}

TEST_F(QuoltAgentTests, TheExplicitSubcommandSetsTheStatusWhileItsProgramRuns) {
    startServer();
    std::string pane = createWorkspace();
    // A stand-in agent that declares its own states, as the tests' agent fakes do.
    writeScript("fake-agent", "quolt agent set \"$TMUX_PANE\" working --agent codex\n"
                              "read line\n"
                              "quolt agent set \"$TMUX_PANE\" blocked\n"
                              "read line\n");
    // Each `read line` holds the script in its state until the test sends a line feed. The second
    // `agent set` names no agent, and the pane is expected to keep codex from the first.
    ok({"pane", "run", pane, "fake-agent"});
    EXPECT_EQ(quolt(waitWords(pane, {"working"}, "10000")).status, 0);
    Json entry = snapshotPane(pane);
    EXPECT_EQ(entry["agent"], "codex");
    EXPECT_EQ(entry["agent_status"], "working");

    Waiter waiter(waitWords(pane, {"done", "blocked"}, "20000"));
    EXPECT_TRUE(waiter.running());
    ok({"pane", "send-text", pane, "\n"});
    EXPECT_EQ(waiter.finish(), 0);
    EXPECT_EQ(snapshotPane(pane)["agent_status"], "blocked");
    EXPECT_EQ(snapshotPane(pane)["agent"], "codex");

    // Once the program gives the shell back, its declaration no longer holds.
    ok({"pane", "send-text", pane, "\n"});
    ASSERT_TRUE(eventually([&] { return !snapshotPane(pane).contains("agent"); })) << snapshotPane(pane);

    // From outside, too: the declaration holds for whatever has the foreground now.
    ok({"agent", "set", pane, "idle", "--agent", "claude"});
    EXPECT_EQ(snapshotPane(pane)["agent_status"], "idle");
    // The shell has kept the foreground since the declaration, so it is --clear that removes the
    // status.
    ok({"agent", "set", pane, "--clear"});
    EXPECT_FALSE(snapshotPane(pane).contains("agent_status"));
}

TEST_F(QuoltAgentTests, WaitReturnsAtOnceForACurrentStatusAndFailsAfterItsTimeout) {
    startServer();
    std::string pane = createWorkspace();
    ok({"agent", "set", pane, "done", "--agent", "claude"});
    // Even a timeout of 0 succeeds, because the current status is compared with the wanted ones
    // before time runs out.
    EXPECT_EQ(quolt(waitWords(pane, {"working", "done"}, "0")).status, 0);

    auto timedOut = quolt(waitWords(pane, {"working"}, "200"));
    EXPECT_NE(timedOut.status, 0);
    EXPECT_NE(timedOut.errors.find("did not report working"), std::string::npos) << timedOut.errors;

    // A pane that does not exist fails with its own message, so a caller can tell it from a
    // timeout.
    auto missing = quolt(waitWords("%4242", {"working"}, "200"));
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.errors.find("not found"), std::string::npos) << missing.errors;
}

TEST_F(QuoltAgentTests, AWaitEndsWhenThePaneGoes) {
    startServer();
    // Calls the command directly because createWorkspace() gives only the pane ID, and closing
    // needs the workspace ID as well.
    auto created = json::parse(ok({"workspace", "create", "--cwd", root.string(), "--label", "short"}));
    std::string pane = created["result"]["root_pane"]["pane_id"].get<std::string>();
    Waiter waiter(waitWords(pane, {"working"}, "60000"));
    EXPECT_TRUE(waiter.running());
    ok({"workspace", "close", created["result"]["workspace_id"].get<std::string>()});
    // finish() gives up after 15 seconds, well before the wait's own timeout, so an exit status of
    // 1 here comes from the closed pane.
    EXPECT_EQ(waiter.finish(), 1);
}

// Codex writes no hook events: its output tells. Printing means working, quiet afterwards means done.
TEST_F(QuoltAgentTests, AnAgentWithoutHookEventsIsJudgedByItsOutput) {
    startServer();
    std::string pane = createWorkspace();
    // The first read keeps the pane quiet until the waiter is started. Then ten lines come 0.2
    // seconds apart, about two seconds of printing, before head ends the loop. The final sleep
    // keeps codex in the foreground, so done has to come from the silence and not from the program
    // ending.
    writeScript("codex", "read line\nwhile :; do echo thinking; sleep 0.2; done | head -n 10\nsleep 600\n");
    ok({"pane", "run", pane, "codex"});
    ASSERT_TRUE(eventually([&] { return snapshotPane(pane).value("agent", "") == "codex"; }));
    // Started before the line feed is sent, since the working phase is short and a later wait
    // could miss it.
    Waiter working(waitWords(pane, {"working"}, "20000"));
    ok({"pane", "send-text", pane, "\n"});
    EXPECT_EQ(working.finish(), 0);
    EXPECT_EQ(quolt(waitWords(pane, {"done"}, "20000")).status, 0);
}

} // namespace
} // namespace corvanta::testing
