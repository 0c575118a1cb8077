/*
 * Runs the quolt command line against a tmux server and checks its JSON answers, its error texts
 * and what the programs in a pane receive. A test starts the server, makes a workspace and uses
 * the pane id it gets back to address later commands. The shell in the pane works on its own time,
 * so the tests poll with eventually until the screen or tmux shows the awaited state, and only
 * then compare. The fixture's root folder holds the start directories and the files that received
 * bytes are written to.
 */
#include "QuoltFixture.h"

namespace corvanta::testing {
namespace {

using QuoltSessionTests = QuoltFixture;

// The first two commands must run before startServer: both have to fail while no server is there,
// and a snapshot has to say why.
TEST_F(QuoltSessionTests, SnapshotAnswersOnlyWhileTheServerRuns) {
    auto down = quolt({"api", "snapshot"});
    EXPECT_NE(down.status, 0);
    EXPECT_NE(down.errors.find("not running"), std::string::npos) << down.errors;

    EXPECT_NE(quolt({"server", "reload-config"}).status, 0);

    startServer();
    // The whole answer is compared, so a server without workspaces must still give both lists, as
    // empty arrays.
    EXPECT_EQ(snapshot(), json::parse(R"({"result":{"snapshot":{"workspaces":[],"panes":[]}}})"));
    EXPECT_EQ(quolt({"server", "reload-config"}).status, 0);
    // Starting it again keeps what it holds.
    std::string pane = createWorkspace();
    startServer();
    EXPECT_FALSE(snapshotPane(pane).is_null());
}

// The whole round of a session as the application drives it.
TEST_F(QuoltSessionTests, CreateRunReadAttachTypeResizeAndClose) {
    startServer();
    auto created = json::parse(
        ok({"workspace", "create", "--cwd", root.string(), "--label", "fix the parser", "--env",
            "CORVANTA_SESSION=fix-the-parser", "--env", "INITIAL_DIR=" + root.string(), "--no-focus"}));
    std::string pane = created["result"]["root_pane"]["pane_id"].get<std::string>();
    std::string workspace = created["result"]["workspace_id"].get<std::string>();
    ASSERT_TRUE(eventually([&] { return screen(pane).find("$") != std::string::npos; }));

    Json listed = snapshot()["result"]["snapshot"];
    ASSERT_EQ(listed["workspaces"].size(), 1u);
    EXPECT_EQ(listed["workspaces"][0]["label"], "fix the parser");
    EXPECT_EQ(listed["workspaces"][0]["workspace_id"], workspace);
    EXPECT_EQ(listed["panes"][0]["pane_id"], pane);
    EXPECT_EQ(listed["panes"][0]["workspace_id"], workspace);
    EXPECT_EQ(listed["panes"][0]["cwd"], root.string());
    EXPECT_FALSE(listed["panes"][0].contains("agent"));

    // The first printf ends without a newline, so the output joins up as
    // "hello<fix-the-parser|...>". The typed command has "hello; printf" there instead, so the
    // wait for "hello<" cannot be satisfied by the echo of the command line.
    ok({"pane", "run", pane, "printf hello; printf '<%s|%s>\\n' \"$CORVANTA_SESSION\" \"$INITIAL_DIR\""});
    ASSERT_TRUE(eventually([&] { return screen(pane).find("hello<") != std::string::npos; })) << screen(pane);
    EXPECT_NE(screen(pane).find("<fix-the-parser|" + root.string() + ">"), std::string::npos) << screen(pane);

    AttachClient client(pane);
    // The first frame repaints what the pane already shows.
    ASSERT_TRUE(client.sees("hello<")) << client.bytes;
    // Neither of these two lines is a usable input message. The attach has to outlive both, which
    // the typed command after them shows.
    client.send("this is not json");
    client.send(R"({"type":"terminal.input","bytes":"%%%"})");
    // The terminal echoes the expression as typed, so 42 on a line of its own can only be the
    // shell's result.
    client.type("echo $((6*7))\r");
    ASSERT_TRUE(client.sees("\r\n42\r\n")) << client.bytes;

    client.send(QuoltTerminal::resizeCommand(91, 27));
    EXPECT_TRUE(eventually([&] {
        return tmux({"display", "-p", "-t", pane, "#{pane_width}x#{pane_height}"}) == "91x27\n";
    }));
    // stty prints rows before columns, so the 91x27 that tmux reports reads "27 91" here.
    client.type("stty size\r");
    EXPECT_TRUE(client.sees("27 91")) << client.bytes;

    // The workspace is closed from outside while the client is still attached. The client is read
    // to its end before its reason and exit status are checked, and this way of ending counts as
    // success, with status 0.
    ok({"workspace", "close", workspace});
    ASSERT_TRUE(client.readToEnd());
    ASSERT_TRUE(client.closedReason);
    EXPECT_NE(client.closedReason->find(" exited"), std::string::npos) << *client.closedReason;
    EXPECT_EQ(client.exitStatus(), 0);
    EXPECT_TRUE(snapshot()["result"]["snapshot"]["workspaces"].empty());
}

TEST_F(QuoltSessionTests, WorkspacesAreListedInTheOrderTheyWereMade) {
    startServer();
    // The labels are not in alphabetical order, so a listing sorted by name would fail. The third
    // holds quotes and a tab, which must not upset how the listing is split or quoted.
    std::vector<std::string> labels{"zeta", "alpha", "it's \"quoted\"\tand tabbed", "mid"};
    for (const auto& label : labels)
        createWorkspace(label);
    Json listed = snapshot()["result"]["snapshot"];
    ASSERT_EQ(listed["workspaces"].size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(listed["workspaces"][i]["label"], labels[i]);
        EXPECT_EQ(listed["panes"][i]["workspace_id"], listed["workspaces"][i]["workspace_id"]);
    }
}

TEST_F(QuoltSessionTests, ProcessInfoNamesTheShellAndTheForegroundProgram) {
    startServer();
    std::string pane = createWorkspace();
    auto info = json::parse(ok({"pane", "process-info", "--pane", pane}))["result"]["process_info"];
    // At the prompt the shell itself is the terminal's foreground process group, so the two ids
    // are equal.
    EXPECT_EQ(info["shell_pid"], info["foreground_process_group_id"]);
    EXPECT_EQ(info["foreground_processes"][0]["name"], "zsh");

    // exec puts sleep in the place of the script's own shell, so the foreground process carries
    // the name sleep.
    writeScript("long-task", "exec sleep 600\n");
    ok({"pane", "run", pane, "long-task"});
    ASSERT_TRUE(eventually([&] {
        auto now = json::parse(ok({"pane", "process-info", "--pane", pane}))["result"]["process_info"];
        return now["foreground_processes"][0]["name"] == "sleep";
    }));
    info = json::parse(ok({"pane", "process-info", "--pane", pane}))["result"]["process_info"];
    // An interactive shell runs a command in a process group of its own, so the ids now differ.
    EXPECT_NE(info["shell_pid"], info["foreground_process_group_id"]);
}

// Typed text and prompts reach the program byte for byte; a raw terminal shows exactly what came.
TEST_F(QuoltSessionTests, TextAndPromptsArriveUnchanged) {
    startServer();
    std::string pane = createWorkspace();
    struct Case {
        std::vector<std::string> command;
        std::string expected;
    };
    // A newline in sent text is expected as a carriage return, the byte that the Enter key gives.
    std::vector<Case> cases{
        {{"pane", "send-text", pane, "caf\xc3\xa9 'quoted' $HOME\n"}, "caf\xc3\xa9 'quoted' $HOME\r"},
        // A prompt is one bracketed paste, then Enter.
        {{"agent", "prompt", pane, "first line\nsecond line"}, "\x1b[200~first line\rsecond line\x1b[201~\r"},
    };
    int round = 0;
    for (const auto& entry : cases) {
        std::string out = root / ("received-" + std::to_string(++round));
        // Bracketed paste is switched on because a terminal marks a paste only for a program that
        // asked for it. Raw mode keeps the line discipline from changing the carriage returns or
        // holding back an unfinished line, and head ends after the expected number of bytes. The
        // marker is computed, finished-1000 and then finished-2000, so neither the echoed command
        // nor the earlier round can pass for it.
        ok({"pane", "run", pane,
            "printf '\\033[?2004h'; stty raw -echo; head -c " + std::to_string(entry.expected.size()) +
                " > " + out + "; stty sane; echo finished-$((" + std::to_string(round) + "*1000))"});
        // Text sent before head runs would reach the shell instead, so the send waits for it.
        ASSERT_TRUE(eventually([&] {
            return tmux({"display", "-p", "-t", pane, "#{pane_current_command}"}) == "head\n";
        }));
        auto command = entry.command;
        ok(command);
        ASSERT_TRUE(eventually([&] {
            return screen(pane).find("finished-" + std::to_string(round * 1000)) != std::string::npos;
        })) << screen(pane);
        EXPECT_EQ(readFile(out), entry.expected);
    }
}

TEST_F(QuoltSessionTests, ReadGivesTheLastLinesUnwrapped) {
    startServer();
    std::string pane = createWorkspace();
    // At the pane's 120 columns this line takes three screen rows. Three lines asked for must
    // still reach back to line-6, so wrapped rows are joined before lines are counted.
    std::string longLine(300, 'x');
    ok({"pane", "run", pane, "clear; for i in 1 2 3 4 5 6; do echo line-$i; done; echo " + longLine});
    ASSERT_TRUE(eventually([&] { return screen(pane, 3).find(longLine) != std::string::npos; }));
    EXPECT_EQ(screen(pane, 3), "line-6\n" + longLine + "\n$\n");
}

// No server is started here: the help has to work without one.
TEST_F(QuoltSessionTests, HelpNamesTheCommandsTheTestsUse) {
    auto help = quolt({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* words : {"agent set PANE STATUS [--agent NAME]",
                              "terminal session control PANE --takeover", "agent wait PANE --until STATUS"})
        EXPECT_NE(help.output.find(words), std::string::npos) << words;
}

TEST_F(QuoltSessionTests, FailuresGoToStandardErrorWithAFailingStatus) {
    startServer();
    std::string pane = createWorkspace();
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // Cases that pass the real pane are wrong in another argument only, so the error must come
    // from that argument. The others name a target that does not exist or is not an id, leave the
    // target out, or fail before one matters.
    std::vector<Case> cases{
        {{"no-such-command"}, "unknown command"},
        {{"workspace", "close", "@4242"}, "@4242 not found"},
        {{"workspace", "close", "session-one"}, "not found"},
        {{"pane", "run", "%4242", "true"}, "%4242 not found"},
        {{"pane", "send-text", "session-one:0", "x"}, "not found"},
        {{"pane", "read", pane, "--source", "recent-unwrapped", "--lines", "many", "--format", "text"},
         "--lines"},
        {{"pane", "process-info"}, "usage"},
        {{"agent", "wait", pane, "--until", "sleeping", "--timeout", "10"}, "unknown agent status"},
        {{"agent", "set", pane, "busy"}, "unknown agent status"},
        {{"workspace", "create", "--cwd", root / "missing", "--label", "x"}, "no such directory"},
    };
    for (const auto& entry : cases) {
        auto result = quolt(entry.words);
        EXPECT_NE(result.status, 0) << entry.words.front();
        EXPECT_NE(result.errors.find(entry.message), std::string::npos) << result.errors;
        // Standard output stays empty on failure, so a caller that parses it never gets half an
        // answer.
        EXPECT_EQ(result.output, "");
    }
    // Nothing above touched the pane.
    EXPECT_FALSE(snapshotPane(pane).is_null());
}

// Values are the user's: tmux must not read a trailing ";" as the end of its command, nor a "#" in a
// start directory as a format (which could run a command).
TEST_F(QuoltSessionTests, ValuesWithSemicolonsAndHashSignsArriveAsGiven) {
    std::string marker = root / "format-ran";
    // This is set before the server starts so that the server inherits it. A "#(touch ...)" that
    // tmux ran by mistake would then really create the marker, which gives the check at the end
    // its meaning.
    setenv("QUOLT_TEST_MARKER", marker.c_str(), 1);
    startServer();
    struct Case {
        std::string directory;
        std::string label;
        std::string note;
    };
    std::vector<Case> cases{
        {"tree;", "label;", "value;"},
        {";", ";", ";"},
        {"x#(touch \"$QUOLT_TEST_MARKER\")", "#(touch \"$QUOLT_TEST_MARKER\")", "#{pane_id}"},
        {"y#{session_id}", "a\\;", "b\\;"},
    };
    for (const auto& entry : cases) {
        std::string directory = root / entry.directory;
        std::filesystem::create_directories(directory);
        auto result = quolt({"workspace", "create", "--cwd", directory, "--label", entry.label, "--env",
                             "NOTE=" + entry.note, "--no-focus"});
        ASSERT_EQ(result.status, 0) << entry.directory << ": " << result.errors;
        std::string pane = json::parse(result.output)["result"]["root_pane"]["pane_id"].get<std::string>();
        ASSERT_TRUE(eventually([&] { return snapshotPane(pane).value("cwd", "") == directory; }))
            << entry.directory << ": " << snapshotPane(pane);
        Json listed = snapshot()["result"]["snapshot"]["workspaces"];
        // Workspaces of earlier rounds stay open and the list is in order of creation, so the last
        // entry is this round's.
        EXPECT_EQ(listed.back()["label"], entry.label);
        ok({"pane", "run", pane, "printf '<%s>\\n' \"$NOTE\""});
        EXPECT_TRUE(eventually([&] {
            return screen(pane).find("<" + entry.note + ">") != std::string::npos;
        })) << entry.note
            << ": " << screen(pane);

        // The agent name is a value of its own on the way to tmux, so it gets the same endings: a
        // semicolon after text, alone, and after a backslash.
        for (std::string agent : {"codex;", ";", "a\\;"}) {
            ok({"agent", "set", pane, "working", "--agent", agent});
            EXPECT_EQ(snapshotPane(pane)["agent"], agent);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace
} // namespace corvanta::testing
