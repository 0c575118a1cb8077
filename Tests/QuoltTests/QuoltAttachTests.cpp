#include "QuoltFixture.h"

#include <fstream>
#include <sstream>
#include <sys/ioctl.h>

namespace corvanta::testing {
namespace {

using QuoltAttachTests = QuoltFixture;

// The resident memory of a process in KiB; 0 once it has gone.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    pid_t child = 0;
    while (list >> child)
        children.push_back(child);
    return children;
}

bool pipeIsFull(int fd) {
    int waiting = 0;
    ioctl(fd, FIONREAD, &waiting);
    return waiting >= 32768;
}

TEST_F(QuoltAttachTests, APaneThatIsNotThereClosesTheStreamAtOnce) {
    {
        AttachClient client("%1");
        ASSERT_TRUE(client.readToEnd());
        ASSERT_TRUE(client.closedReason);
        EXPECT_NE(client.closedReason->find("not found"), std::string::npos) << "no server";
        EXPECT_NE(client.exitStatus(), 0);
    }
    startServer();
    createWorkspace();
    for (std::string pane : {"%4242", "session-one", "%0;kill-server", ""}) {
        AttachClient client(pane);
        ASSERT_TRUE(client.readToEnd()) << pane;
        ASSERT_TRUE(client.closedReason) << pane;
        EXPECT_NE(client.closedReason->find("not found"), std::string::npos) << pane;
        EXPECT_EQ(client.frames, 0);
        EXPECT_NE(client.exitStatus(), 0);
    }
    EXPECT_EQ(snapshot()["result"]["snapshot"]["panes"].size(), 1u);
}

TEST_F(QuoltAttachTests, AClientThatGoesAwayLeavesThePaneRunning) {
    startServer();
    std::string pane = createWorkspace();
    struct Case {
        const char* name;
        std::function<void(AttachClient&)> end;
        std::optional<int> status; // none: killed, its status says nothing
    };
    std::vector<Case> cases{
        {"killed", [](AttachClient& client) { kill(client.child.pid, SIGKILL); }, std::nullopt},
        {"terminated", [](AttachClient& client) { kill(client.child.pid, SIGTERM); }, 0},
        {"input closed",
         [](AttachClient& client) {
             close(client.child.input);
             client.child.input = -1;
         },
         0},
    };
    int round = 0;
    for (const auto& entry : cases) {
        AttachClient client(pane);
        ASSERT_TRUE(client.sees("$")) << entry.name;
        entry.end(client);
        ASSERT_TRUE(client.readToEnd()) << entry.name;
        int status = client.exitStatus();
        if (entry.status) {
            EXPECT_EQ(status, *entry.status) << entry.name;
        }
        EXPECT_FALSE(client.closedReason) << entry.name;
        // The pane still runs its shell and answers.
        std::string marker = "still-here-" + std::to_string(++round);
        ok({"pane", "run", pane, "echo " + marker});
        EXPECT_TRUE(eventually([&] { return screen(pane).find(marker + "\n") != std::string::npos; }))
            << entry.name;
    }
    // No tmux client of ours stays behind.
    EXPECT_TRUE(eventually([&] { return tmux({"list-clients"}).empty(); })) << tmux({"list-clients"});
}

TEST_F(QuoltAttachTests, AClientWhoseReaderStoppedStillEndsOnTerminate) {
    startServer();
    std::string pane = createWorkspace();
    AttachClient client(pane);
    ASSERT_TRUE(client.sees("$"));
    // Far more output than the pipe holds, and nobody reads it.
    ok({"pane", "run", pane, "yes 0123456789 | head -c 20000000"});
    // Its pipe fills up: from here on the client is stuck writing.
    ASSERT_TRUE(eventually([&] { return pipeIsFull(client.child.output); }));
    kill(client.child.pid, SIGTERM);
    int status = 0;
    EXPECT_TRUE(eventually([&] { return waitpid(client.child.pid, &status, WNOHANG) == client.child.pid; }));
    client.child.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(QuoltAttachTests, InputBytesReachTheProgramUnchanged) {
    startServer();
    std::string pane = createWorkspace();
    // Keystrokes, a UTF-8 letter, a bracketed paste with a line feed, backspace, Ctrl-A and Escape.
    std::string bytes = "ab\xc3\xa9\x1b[200~x\ny\x1b[201~\x7f\x01\x1b[A";
    std::string out = root / "received";
    takeRawInput(pane, bytes.size(), out);
    AttachClient client(pane);
    client.type(bytes.substr(0, 5));
    client.type(bytes.substr(5));
    ASSERT_TRUE(client.sees("got-42")) << client.bytes;
    EXPECT_EQ(readFile(out), bytes);
}

TEST_F(QuoltAttachTests, ScrollingShowsTheHistoryAndInputReturnsToTheLiveScreen) {
    startServer();
    std::string pane = createWorkspace();
    ok({"pane", "run", pane, "for i in $(seq 1 200); do echo row-$i; done"});
    ASSERT_TRUE(eventually([&] { return screen(pane, 3).find("row-200") != std::string::npos; }));
    AttachClient client(pane);
    client.send(QuoltTerminal::resizeCommand(80, 20));
    ASSERT_TRUE(client.sees("row-200"));
    ASSERT_TRUE(eventually([&] { return tmux({"display", "-p", "-t", pane, "#{pane_height}"}) == "20\n"; }));

    client.bytes.clear();
    // Twenty rows of screen end with row-200 and the prompt; 100 rows up shows rows 82 to 100 or so.
    client.send(QuoltTerminal::scrollCommand(true, 100, 3, 3));
    ASSERT_TRUE(client.sees("row-100")) << client.bytes;
    EXPECT_EQ(client.bytes.find("row-200"), std::string::npos);
    EXPECT_NE(client.bytes.find("\x1b[?25l"), std::string::npos); // no cursor over the history

    client.bytes.clear();
    client.send(QuoltTerminal::scrollCommand(false, 40, 3, 3));
    ASSERT_TRUE(client.sees("row-140")) << client.bytes;

    client.bytes.clear();
    client.type("echo back-$((40+2))\r");
    ASSERT_TRUE(client.sees("back-42")) << client.bytes;
    EXPECT_NE(client.bytes.find("row-200"), std::string::npos); // the live screen came back first
}

// The history grows with every command: scrolling back reaches what was printed after the attach,
// with no repaint or resize in between.
TEST_F(QuoltAttachTests, ScrollingReachesOutputPrintedSinceTheAttach) {
    startServer();
    std::string pane = createWorkspace();
    AttachClient client(pane);
    ASSERT_TRUE(client.sees("$"));
    client.type("for i in $(seq 1 200); do echo row-$i; done\r");
    ASSERT_TRUE(client.sees("row-200\r\n"));
    ASSERT_TRUE(eventually([&] { return screen(pane, 3).find("row-200") != std::string::npos; }));

    client.bytes.clear();
    // Forty rows of screen end with row-200 and the prompt; twenty rows up starts at row 141 or so.
    client.send(QuoltTerminal::scrollCommand(true, 20, 3, 3));
    ASSERT_TRUE(client.sees("row-150")) << client.bytes;
    EXPECT_EQ(client.bytes.find("row-200"), std::string::npos);

    // Past the top of the history the view stops at its first row.
    client.bytes.clear();
    client.send(QuoltTerminal::scrollCommand(true, 100000, 3, 3));
    ASSERT_TRUE(client.sees("row-1\x1b")) << client.bytes;

    client.bytes.clear();
    client.send(QuoltTerminal::scrollCommand(false, 100000, 3, 3));
    ASSERT_TRUE(client.sees("row-200")) << client.bytes;
    EXPECT_NE(client.bytes.find("\x1b[?25h"), std::string::npos); // the live screen, with its cursor
}

// A reader that stops reading while the pane prints without end costs tmux and quolt a bounded amount
// of memory; once it reads again it gets the pane's current screen.
TEST_F(QuoltAttachTests, AStalledReaderKeepsTheServerAndTheClientSmall) {
    startServer();
    std::string pane = createWorkspace();
    pid_t server = std::stoi(tmux({"display-message", "-p", "#{pid}"}));
    AttachClient client(pane);
    ASSERT_TRUE(client.sees("$"));
    ASSERT_EQ(childrenOf(client.child.pid).size(), 1u); // its tmux control client
    pid_t controlClient = childrenOf(client.child.pid).front();
    long serverBefore = residentKiB(server);
    ASSERT_GT(serverBefore, 0);

    ok({"pane", "run", pane, "seq 1 1000000000"});
    ASSERT_TRUE(eventually([&] { return pipeIsFull(client.child.output); }));
    long serverPeak = 0, clientPeak = 0, controlPeak = 0;
    auto sample = [&] {
        serverPeak = std::max(serverPeak, residentKiB(server));
        clientPeak = std::max(clientPeak, residentKiB(client.child.pid));
        controlPeak = std::max(controlPeak, residentKiB(controlClient));
    };
    // The stall itself is the scenario: thirty seconds of output nobody reads.
    auto stallEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < stallEnd) {
        sample();
        poll(nullptr, 0, 200);
    }
    // The pane's program went on printing all the while: the reader holds up neither it nor tmux.
    // (The last row may be a number half printed.)
    std::string shown = tmux({"capture-pane", "-p", "-t", pane});
    std::istringstream rows(shown);
    long reached = 0;
    for (std::string row; std::getline(rows, row);)
        reached = std::max(reached, std::atol(row.c_str()));
    EXPECT_GT(reached, 500'000) << shown;

    // Keys still reach the pane while the reader stalls. What the pane printed meanwhile arrives in the
    // repainted screen once the reader reads again.
    client.type("\x03");
    client.type("echo caught-$((6*7))\r");
    ASSERT_TRUE(eventually([&] {
        return tmux({"capture-pane", "-p", "-t", pane}).find("caught-42") != std::string::npos;
    }));
    ASSERT_TRUE(client.readUntil(
        [&] {
            sample();
            if (client.bytes.find("caught-42") != std::string::npos)
                return true;
            if (client.bytes.size() > 1024 * 1024)
                client.bytes.erase(0, client.bytes.size() - 4096);
            return false;
        },
        std::chrono::seconds(60)))
        << client.bytes.substr(0, 2000);
    sample();

    RecordProperty("seqReached", std::to_string(reached));
    RecordProperty("tmuxServerGrowthKiB", std::to_string(serverPeak - serverBefore));
    RecordProperty("quoltPeakKiB", std::to_string(clientPeak));
    RecordProperty("tmuxControlClientPeakKiB", std::to_string(controlPeak));
    constexpr long mebibyte = 1024;
    EXPECT_LT(serverPeak - serverBefore, 64 * mebibyte) << "tmux server grew from " << serverBefore << " KiB";
    EXPECT_LT(clientPeak, 32 * mebibyte) << "quolt";
    EXPECT_LT(controlPeak, 32 * mebibyte) << "tmux control client";
}

// tmux cannot say whether a program asked for bracketed pastes; whoever of quolt saw it ask tells the
// next client, so that pastes into an agent stay pastes after a reattach.
TEST_F(QuoltAttachTests, ABracketedPasteRequestOutlivesTheClientThatSawIt) {
    startServer();
    struct Case {
        const char* watcher;
        std::vector<bool> requests; // switched on or off, one program after the other
    };
    std::vector<Case> cases{
        {"attach", {true}},
        {"attach", {true, false}},
        {"agent wait", {true}},
    };
    int round = 0;
    for (const auto& entry : cases) {
        std::string pane = createWorkspace("paste-" + std::to_string(++round));
        std::optional<AttachClient> watcher;
        std::optional<quolt::PipedChild> waiter;
        if (std::string(entry.watcher) == "attach") {
            watcher.emplace(pane);
            ASSERT_TRUE(watcher->sees("$"));
        } else {
            waiter = quolt::spawnPiped(
                {quoltPath, "agent", "wait", pane, "--until", "blocked", "--timeout", "60000"});
        }
        // The waiter attaches in the background: only what its client sees can be noted.
        ASSERT_TRUE(eventually([&] { return !tmux({"list-clients"}).empty(); }));
        for (bool on : entry.requests) {
            // A program that asks, then runs on (the shell's own switching happens before it).
            ok({"pane", "send-text", pane, "\x03"});
            ok({"pane", "send-text", pane,
                on ? "printf '\\033[?2004h'; cat\n" : "printf '\\033[?2004l'; cat\n"});
            EXPECT_TRUE(eventually([&] {
                return tmux({"display", "-p", "-t", pane, "#{?@quolt_bracketed_paste,1,0}"}) ==
                       (on ? "1\n" : "0\n");
            })) << entry.watcher;
        }
        if (waiter)
            quolt::endChild(*waiter);
        watcher.reset();

        // The switch may come in a later frame than the first, when the machine is busy.
        AttachClient next(pane);
        std::string expected = entry.requests.back() ? "\x1b[?2004h" : "\x1b[?2004l";
        EXPECT_TRUE(next.sees(expected)) << entry.watcher << ": " << next.frames << " frames";
    }
}

TEST_F(QuoltAttachTests, AProgramEndingTheWorkspaceClosesTheStream) {
    startServer();
    std::string pane = createWorkspace();
    AttachClient client(pane);
    ASSERT_TRUE(client.sees("$"));
    client.type("exit\r");
    ASSERT_TRUE(client.readToEnd());
    ASSERT_TRUE(client.closedReason);
    EXPECT_EQ(*client.closedReason, "pane " + pane + " exited");
    EXPECT_EQ(client.exitStatus(), 0);
}

} // namespace
} // namespace corvanta::testing
