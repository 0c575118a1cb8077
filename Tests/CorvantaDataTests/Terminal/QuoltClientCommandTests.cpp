/*
 * Checks the command lines QuoltClient builds and how it reads the replies, without starting a
 * real process. A scripted runner takes the place of the process runner: it records the words and
 * environment of each call and replies through its `answer` function, which a test can replace
 * between calls. Most tests set up a reply, call the client, then compare the result and the
 * recorded calls. Several use small fake servers that answer by the leading words of a command.
 * Counts of recorded calls matter as much as results, because they show when the client asks the
 * server again and when it relies on what it has remembered.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Terminal/QuoltClient.h"
#include "CorvantaDataTests/Terminal/QuoltScriptedRunner.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <array>
#include <gtest/gtest.h>
#include <set>

namespace corvanta::testing {
namespace {

const SandvaultLauncher launcher{"ada"};

// With true as the third argument the client runs quolt directly, so recorded calls hold the plain
// words and not a sandboxed shell around them. Most tests use this form because its calls are easy
// to compare.
QuoltClient insideClient(const std::shared_ptr<QuoltScriptedRunner>& runner) {
    return QuoltClient(runner, launcher, true);
}

TEST(QuoltClientCommandTests, OutsideTheSandboxEachCommandIsItsOwnSandboxedShellWithQuotedWords) {
    auto runner = std::make_shared<QuoltScriptedRunner>();
    QuoltClient client(runner, launcher, false);
    client.quolt({"pane", "send-text", "%1", "it's", ""}, false);
    client.quolt({"api", "snapshot"}, false);

    auto calls = runner->calls();
    ASSERT_EQ(calls.size(), 2u);
    auto& words = calls[0].words;
    // Stops the test here if the length differs, since the lines below index word 13.
    ASSERT_EQ(words.size(), 26u);
    // The ID differs on every run, so it is read back from the recorded call by cutting off the
    // "SV_SESSION_ID=" prefix, and then used to build the expected command.
    std::string sessionID = words[13].substr(std::string("SV_SESSION_ID=").size());
    EXPECT_TRUE(isUuid(sessionID)) << words[13];
    // The shell receives one string, so every word is quoted. The quote in it's closes the string,
    // adds an escaped quote and opens it again, and the empty last word becomes '' because it
    // would otherwise vanish.
    EXPECT_EQ(words, launcher.terminalServerCommand("export QUOLT_SESSION='corvanta-dev'; "
                                                    "exec quolt 'pane' 'send-text' '%1' 'it'\\''s' ''",
                                                    "/home/Shared/sv-ada", sessionID, "corvanta-control"));
    // The session name travels inside the shell text as an export, so nothing is put in the
    // environment of the process itself.
    EXPECT_TRUE(calls[0].environment.empty());
    EXPECT_NE(calls[1].words[13], calls[0].words[13]) << "every command gets a new session ID";
}

TEST(QuoltClientCommandTests, TheServerIsFoundBySessionNameOrByConfigurationHome) {
    auto runner = std::make_shared<QuoltScriptedRunner>();
    QuoltClient bySession(runner, launcher, true);
    // A configuration home as fourth argument replaces the session name: only one of the two
    // variables is set, never both.
    QuoltClient byHome(runner, launcher, true, std::string("/tmp/it's"));
    EXPECT_EQ(bySession.exportPrefix(), "export QUOLT_SESSION='corvanta-dev'; ");
    EXPECT_EQ(byHome.exportPrefix(), "export XDG_CONFIG_HOME='/tmp/it'\\''s'; ");

    bySession.quolt({"api", "snapshot"}, false);
    byHome.quolt({"api", "snapshot"}, false);
    auto calls = runner->calls();
    EXPECT_EQ(calls[0].words, (std::vector<std::string>{"quolt", "api", "snapshot"}));
    EXPECT_EQ(calls[0].environment, (ProcessRunner::Environment{{"QUOLT_SESSION", "corvanta-dev"}}));
    // The environment holds the path as it is, with its bare quote, because no shell reads it;
    // only the export text above needs quoting.
    EXPECT_EQ(calls[1].environment, (ProcessRunner::Environment{{"XDG_CONFIG_HOME", "/tmp/it's"}}));
}

TEST(QuoltClientCommandTests, AFailedCommandThrowsWithItsWordsUnquotedUnlessFailureIsAllowed) {
    auto runner = std::make_shared<QuoltScriptedRunner>();
    runner->answer = [](const auto&) {
        ProcessResult result{2, "partial", "quolt: no pane %9\n"};
        return result;
    };
    auto client = insideClient(runner);
    // With failure allowed, the same reply comes back as a result and the caller has to look at
    // its status, here 2.
    EXPECT_EQ(client.quolt({"pane", "send-text", "%9", "it's"}, true).status, 2);
    try {
        client.quolt({"pane", "send-text", "%9", "it's"}, false);
        FAIL() << "no error";
    } catch (const CommandError& error) {
        // The words are joined with spaces and left unquoted, so this text is for reading and
        // cannot be pasted into a shell as it stands.
        EXPECT_EQ(error.command, "quolt pane send-text %9 it's");
        // The message takes the status and the error output, including its final newline;
        // "partial" from the standard output does not appear in it.
        EXPECT_STREQ(error.what(), "`quolt pane send-text %9 it's` failed (2): quolt: no pane %9\n");
    }
}

TEST(QuoltClientCommandTests, AttachWordsRunTheControlSessionDirectlyOrAsTheSandboxUser) {
    auto runner = std::make_shared<QuoltScriptedRunner>();
    // Only words are returned here, with no environment beside them, so the session variable comes
    // first as an assignment.
    EXPECT_EQ(insideClient(runner).attachCommand("%3"),
              (std::vector<std::string>{"QUOLT_SESSION=corvanta-dev", "quolt", "terminal", "session",
                                        "control", "%3", "--takeover"}));
    QuoltClient outside(runner, launcher, false);
    // The quote in the pane ID shows the two forms side by side: escaped within the shell text,
    // raw in the last two arguments. Those take the pane ID where an ordinary command passes a new
    // session ID and a fixed name.
    EXPECT_EQ(outside.attachCommand("%3'x"),
              launcher.terminalServerCommand(
                  "export QUOLT_SESSION='corvanta-dev'; exec quolt terminal session control "
                  "'%3'\\''x' --takeover",
                  "/home/Shared/sv-ada", "%3'x", "%3'x"));
}

TEST(QuoltClientCommandTests, SnapshotAnswersBecomeOneRowPerWorkspaceOrAnError) {
    struct Case {
        const char* name;
        const char* answer;
        std::optional<std::vector<SnapshotRow>> rows; // none: the answer is refused
    };
    // In the first case the rows follow the order of the workspaces although %2 is listed before
    // %1. Pane %7 is dropped because @9 is not a listed workspace, and %3 because %1 came first in
    // @1. The folder of %1 is /f, not /c, since the foreground folder wins. In the second case a
    // null folder becomes an empty string, "Working" with a capital is no known state, and the
    // workspace without a pane gives no row. An empty server is a valid answer with no rows,
    // unlike a missing snapshot.
    const std::vector<Case> cases{
        {"first pane of each workspace, foreground folder first",
         R"({"result":{"snapshot":{"workspaces":[{"workspace_id":"@1","label":"one"},{"workspace_id":"@2","label":"two"}],
             "panes":[{"pane_id":"%7","workspace_id":"@9"},{"pane_id":"%2","workspace_id":"@2","cwd":"/c","agent":"codex","agent_status":"done"},
                      {"pane_id":"%1","workspace_id":"@1","cwd":"/c","foreground_cwd":"/f","agent":"claude","agent_status":"working"},
                      {"pane_id":"%3","workspace_id":"@1","cwd":"/other"}]}}})",
         std::vector<SnapshotRow>{{"one", "@1", "%1", "/f", "claude", AgentActivity::working},
                                  {"two", "@2", "%2", "/c", "codex", AgentActivity::done}}},
        {"no folders, nulls and unknown states",
         R"({"result":{"snapshot":{"workspaces":[{"workspace_id":"@1","label":"one","extra":1},{"workspace_id":"@2","label":"lonely"}],
             "panes":[{"pane_id":"%1","workspace_id":"@1","cwd":null,"agent":"claude","agent_status":"Working"}]}}})",
         std::vector<SnapshotRow>{{"one", "@1", "%1", "", "claude", std::nullopt}}},
        {"an empty server", R"({"result":{"snapshot":{"workspaces":[],"panes":[]}}})",
         std::vector<SnapshotRow>{}},
        {"no snapshot", R"({"result":{}})", std::nullopt},
        {"no result", R"({})", std::nullopt},
        {"a label of the wrong type",
         R"({"result":{"snapshot":{"workspaces":[{"workspace_id":"@1","label":3}],"panes":[]}}})",
         std::nullopt},
        {"a pane without its ID",
         R"({"result":{"snapshot":{"workspaces":[],"panes":[{"workspace_id":"@1"}]}}})", std::nullopt},
        {"not JSON", "quolt: the server is not running", std::nullopt},
    };
    for (const auto& c : cases) {
        auto runner = std::make_shared<QuoltScriptedRunner>();
        runner->answer = [&](const auto&) { return answered(c.answer); };
        auto client = insideClient(runner);
        if (c.rows) {
            EXPECT_EQ(client.snapshotRows(), *c.rows) << c.name;
            continue;
        }
        try {
            client.snapshotRows();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CommandError& error) {
            // An unreadable reply is reported as a failure of the command that produced it, and
            // the raw reply is kept in the error so that it can be inspected.
            EXPECT_EQ(error.command, "quolt api snapshot") << c.name;
            EXPECT_EQ(error.result.standardOutput, c.answer) << c.name;
        }
    }
}

TEST(QuoltClientCommandTests, ProcessInformationTellsWhetherTheShellHoldsTheTerminal) {
    struct Case {
        const char* name;
        std::optional<const char*> answer; // none: the command cannot start
        QuoltClient::Foreground foreground;
        std::optional<std::int64_t> shellPID;
    };
    // The shell holds the terminal when the foreground group equals the shell's process ID (10 and
    // 10), or when a shell is given without any foreground group. With 12 against 10 another
    // program holds it, and the name is taken from the first process listed. One malformed part
    // discards the whole reply: a process without a name, or a group of true, loses even the valid
    // shell ID 10.
    const std::vector<Case> cases{
        {"an agent holds it",
         R"({"result":{"process_info":{"shell_pid":10,"foreground_process_group_id":12,"foreground_processes":[{"name":"claude","pid":12},{"name":"node"}]}}})",
         {false, "claude"},
         10},
        {"the shell holds it",
         R"({"result":{"process_info":{"shell_pid":10,"foreground_process_group_id":10,"foreground_processes":[{"name":"zsh"}]}}})",
         {true, "zsh"},
         10},
        {"no foreground group", R"({"result":{"process_info":{"shell_pid":10}}})", {true, std::nullopt}, 10},
        {"an empty process list",
         R"({"result":{"process_info":{"foreground_process_group_id":12,"foreground_processes":[]}}})",
         {false, std::nullopt},
         std::nullopt},
        {"no process information", R"({"result":{}})", {false, std::nullopt}, std::nullopt},
        {"a process without a name",
         R"({"result":{"process_info":{"shell_pid":10,"foreground_process_group_id":12,"foreground_processes":[{"pid":12}]}}})",
         {false, std::nullopt},
         std::nullopt},
        {"a group ID that is no integer",
         R"({"result":{"process_info":{"shell_pid":10,"foreground_process_group_id":true}}})",
         {false, std::nullopt},
         std::nullopt},
        {"not JSON", "no pane %4", {false, std::nullopt}, std::nullopt},
        {"cannot start", std::nullopt, {false, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto runner = std::make_shared<QuoltScriptedRunner>();
        // Checking the words inside the reply covers both client calls below, since each of them
        // goes through this function.
        runner->answer = [&](const auto& words) {
            EXPECT_EQ(words, (std::vector<std::string>{"quolt", "pane", "process-info", "--pane", "%4"}));
            // A runner that throws stands for a program that cannot be started. The client must
            // turn this into an unknown answer and not let the exception out.
            if (!c.answer)
                throw std::system_error(ENOENT, std::generic_category(), "no quolt");
            return answered(*c.answer, 1);
        };
        auto client = insideClient(runner);
        // Unknown is reported as the shell not holding the terminal, so a failed question never
        // makes a pane look finished.
        EXPECT_EQ(client.foreground("%4"), c.foreground) << c.name;
        EXPECT_EQ(client.shellPID("%4"), c.shellPID) << c.name;
    }
}

// A server with one agent pane "%1" whose processes are asked for through `processInfo`.
struct OnePaneServer {
    std::shared_ptr<QuoltScriptedRunner> runner = std::make_shared<QuoltScriptedRunner>();
    // When false, the snapshot leaves out both the agent and its state, while the pane itself
    // stays listed.
    bool agent = true;
    std::string processInfo =
        R"({"result":{"process_info":{"shell_pid":10,"foreground_process_group_id":12,"foreground_processes":[{"name":"claude"}]}}})";

    OnePaneServer() {
        // The reply function reads the members through `this` at each call, so a test can change
        // them between calls. It also means the object must stay where it was built: the reply
        // function of a copy would still read the original.
        runner->answer = [this](const auto& words) {
            if (asks(words, {"api", "snapshot"}))
                return answered(
                    std::string(
                        R"({"result":{"snapshot":{"workspaces":[{"workspace_id":"@1","label":"s"}],)") +
                    R"("panes":[{"pane_id":"%1","workspace_id":"@1","cwd":"/w")" +
                    (agent ? R"(,"agent":"claude","agent_status":"idle")" : "") + "}]}}}");
            return answered(processInfo);
        };
    }
};

TEST(QuoltClientCommandTests, AConfirmedAgentPaneIsNotAskedAgainWhileTheServerSeesItsAgent) {
    OnePaneServer server;
    auto client = insideClient(server.runner);
    // The third value says whether the pane is finished. The process reply has group 12 against
    // shell 10, so the agent holds the terminal and its name is known.
    QuoltPane running{"s", "%1", false, AgentActivity::idle, "claude", "/w"};
    EXPECT_EQ(client.panes(), std::vector<QuoltPane>{running});
    EXPECT_EQ(server.runner->count({"pane", "process-info"}), 1u);

    // Confirmed: no more process questions, and never finished while the agent is seen.
    server.processInfo = R"({"result":{"process_info":{"shell_pid":10}}})";
    // Without a process question the client has no command name to report, so the expected pane
    // loses it while the agent state still comes from the snapshot.
    running.foregroundCommand = std::nullopt;
    // Copies of a client share their confirmations: the copy asks nothing either, and the count
    // stays at 1.
    auto copy = client;
    EXPECT_EQ(copy.panes(), std::vector<QuoltPane>{running});
    EXPECT_EQ(server.runner->count({"pane", "process-info"}), 1u);

    // Once the server sees no agent the processes are asked again, every time.
    server.agent = false;
    // The changed process reply lists a shell and no foreground group, so the shell counts as
    // holding the terminal and the pane as finished.
    QuoltPane finished{"s", "%1", true, std::nullopt, std::nullopt, "/w"};
    EXPECT_EQ(client.panes(), std::vector<QuoltPane>{finished});
    EXPECT_EQ(client.panes(), std::vector<QuoltPane>{finished});
    // One question from the first call and one from each of the last two: the earlier confirmation
    // no longer spares the question.
    EXPECT_EQ(server.runner->count({"pane", "process-info"}), 3u);
}

TEST(QuoltClientCommandTests, APaneWithoutAnAgentIsNeverConfirmed) {
    OnePaneServer server;
    server.agent = false;
    auto client = insideClient(server.runner);
    client.panes();
    client.panes();
    // The processes still show claude in the foreground, but that alone does not confirm a pane;
    // the snapshot has to name the agent as well. Each of the two calls therefore asks.
    EXPECT_EQ(server.runner->count({"pane", "process-info"}), 2u);
    EXPECT_FALSE(client.confirmations->contains("%1"));
}

// A server whose snapshot lists `rows` (label, workspace, pane, agent state) and that fails
// "workspace close" for the workspaces in `failingCloses`.
std::shared_ptr<QuoltScriptedRunner> serverWith(const std::vector<std::array<std::string, 4>>& rows,
                                                std::set<std::string> failingCloses = {}) {
    Json workspaces = Json::array(), panes = Json::array();
    for (const auto& [label, workspace, pane, state] : rows) {
        workspaces.push_back({{"workspace_id", workspace}, {"label", label}});
        Json entry{{"pane_id", pane}, {"workspace_id", workspace}};
        // An empty state stands for a pane with no agent, so both fields are left out together.
        if (!state.empty())
            entry.update({{"agent", "claude"}, {"agent_status", state}});
        panes.push_back(entry);
    }
    // The snapshot is turned into text once, before any command arrives, so closing a workspace
    // does not remove it from later snapshots.
    auto snapshot = Json{{"result", {{"snapshot", {{"workspaces", workspaces}, {"panes", panes}}}}}}.dump();
    auto runner = std::make_shared<QuoltScriptedRunner>();
    // Copies what it needs, because the reply function outlives this call and its local variables.
    runner->answer = [=](const auto& words) {
        if (asks(words, {"api", "snapshot"}))
            return answered(snapshot);
        // The workspace ID is the last word of the command, which is what the set of failing IDs
        // is matched against.
        if (asks(words, {"workspace", "close"}) && failingCloses.contains(words.back()))
            return ProcessResult{1, "", "cannot close " + words.back()};
        if (asks(words, {"pane", "process-info"}))
            return answered(
                R"({"result":{"process_info":{"shell_pid":10,"foreground_process_group_id":12,"foreground_processes":[{"name":"claude"}]}}})");
        // Every other command gets an empty result, which the tests rely on as success; closing a
        // workspace that is not set to fail ends here too.
        return ProcessResult{};
    };
    return runner;
}

TEST(QuoltClientCommandTests, KillingASessionClosesEveryWorkspaceOfItsNameAndReportsTheFirstFailure) {
    // Three workspaces carry the name s and one the name t. Closing fails for @1 and @3, so the
    // test can tell the first error from the last and see that @4 is still tried after both.
    auto runner = serverWith(
        {{"s", "@1", "%1", ""}, {"t", "@2", "%2", ""}, {"s", "@3", "%3", ""}, {"s", "@4", "%4", ""}},
        {"@1", "@3"});
    auto client = insideClient(runner);
    try {
        client.killSession("s");
        FAIL() << "no error";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "quolt workspace close @1");
    }
    EXPECT_EQ(runner->count({"workspace", "close"}), 3u) << "every workspace of the name was tried";

    auto healthy = serverWith({{"s", "@1", "%1", ""}, {"s", "@3", "%3", ""}});
    EXPECT_EQ(insideClient(healthy).killSession("s"), 2);
    EXPECT_EQ(insideClient(healthy).killSession("nobody"), 0);
    // Both closes belong to the first call; the unknown name found nothing to close and returned 0
    // without an error.
    EXPECT_EQ(healthy->count({"workspace", "close"}), 2u);
}

TEST(QuoltClientCommandTests, TypingIntoAMissingSessionFailsWithItsName) {
    auto runner = serverWith({{"s", "@1", "%1", ""}});
    auto client = insideClient(runner);
    client.typeText("hello", "s");
    EXPECT_EQ(runner->calls().back().words,
              (std::vector<std::string>{"quolt", "pane", "send-text", "%1", "hello"}));
    try {
        client.typeText("hello", "gone");
        FAIL() << "no error";
    } catch (const CommandError& error) {
        // No pane exists to send to, so the client makes this error itself, and the command in it
        // has neither pane nor text.
        EXPECT_STREQ(error.what(), "`quolt pane send-text` failed (1): No session named gone");
    }
}

TEST(QuoltClientCommandTests, WaitsAskForEveryStateButTheCurrentOne) {
    auto runner = serverWith({{"s", "@1", "%1", "idle"}});
    auto client = insideClient(runner);
    // The pane ID is already known here, so the wait is the first recorded call. The current
    // state, idle, is left out of the list because waiting for it would end at once.
    EXPECT_TRUE(client.waitForAgentChange("%1", AgentActivity::idle, 300000));
    EXPECT_TRUE(client.waitForAgent("s", 20000));
    EXPECT_FALSE(client.waitForAgent("gone", 20000));
    auto calls = runner->calls();
    EXPECT_EQ(calls[0].words,
              (std::vector<std::string>{"quolt", "agent", "wait", "%1", "--until", "working", "--until",
                                        "blocked", "--until", "done", "--timeout", "300000"}));
    // Waiting by session name first has to find the pane, so the wait itself is at index 2. No
    // current state is given, and all four are listed.
    EXPECT_EQ(calls[2].words, (std::vector<std::string>{"quolt", "agent", "wait", "%1", "--until", "working",
                                                        "--until", "idle", "--until", "blocked", "--until",
                                                        "done", "--timeout", "20000"}));

    // A wait that ends with an error status and a program that cannot start both give false, so
    // callers need no exception handling for either.
    runner->answer = [](const auto&) { return ProcessResult{1, "", "timed out"}; };
    EXPECT_FALSE(client.waitForAgentChange("%1", std::nullopt, 10));
    runner->answer = [](const auto&) -> ProcessResult {
        throw std::system_error(ENOENT, std::generic_category());
    };
    EXPECT_FALSE(client.waitForAgentChange("%1", std::nullopt, 10));
}

TEST(QuoltClientCommandTests, AutofixPromptsReachOnlyAReadyRunningAgentOfTheSession) {
    struct Case {
        const char* name;
        std::vector<std::array<std::string, 4>> rows;
        const char* foregroundName; // "" for the shell holding the terminal
        std::optional<std::string> refusal;
    };
    const std::string notReady = "The autofix target is no longer a ready, running agent";
    const std::string unverified = "The autofix target's running agent could not be verified";
    // Only idle and done count as ready. "Pane gone" keeps the session but gives it %2, while the
    // prompt is aimed at %1. The last case passes the snapshot check and is refused only by the
    // process question, hence its different message.
    const std::vector<Case> cases{
        {"idle agent", {{"s", "@1", "%1", "idle"}}, "claude", std::nullopt},
        {"done agent", {{"s", "@1", "%1", "done"}}, "claude", std::nullopt},
        {"working agent", {{"s", "@1", "%1", "working"}}, "claude", notReady},
        {"another session's pane", {{"t", "@1", "%1", "idle"}}, "claude", notReady},
        {"no agent", {{"s", "@1", "%1", ""}}, "claude", notReady},
        {"pane gone", {{"s", "@2", "%2", "idle"}}, "claude", notReady},
        {"shell in the foreground", {{"s", "@1", "%1", "idle"}}, "", unverified},
    };
    for (const auto& c : cases) {
        auto runner = serverWith(c.rows);
        // Keeps a copy of the server's own reply function, because the replacement below passes
        // the remaining commands on to it. Calling runner->answer there instead would call the
        // replacement again without end.
        auto base = runner->answer;
        runner->answer = [&](const auto& words) {
            if (asks(words, {"pane", "process-info"}) && std::string(c.foregroundName).empty())
                return answered(
                    R"({"result":{"process_info":{"shell_pid":10,"foreground_process_group_id":10}}})");
            return base(words);
        };
        try {
            insideClient(runner).sendAutofix("fix it", "s", "%1");
            // Reached only when nothing was thrown, so a case that expects a refusal fails here.
            EXPECT_FALSE(c.refusal) << c.name;
            EXPECT_EQ(runner->calls().back().words,
                      (std::vector<std::string>{"quolt", "agent", "prompt", "%1", "fix it"}));
        } catch (const SessionServiceError& error) {
            // A case that expects no refusal holds an empty value, which no message equals, so an
            // unexpected refusal fails too.
            EXPECT_EQ(std::optional<std::string>(error.message()), c.refusal) << c.name;
            EXPECT_EQ(runner->count({"agent", "prompt"}), 0u) << c.name;
        }
    }
}

TEST(QuoltClientCommandTests, ANewSessionWithoutARootPaneFailsNamingTheSession) {
    auto runner = std::make_shared<QuoltScriptedRunner>();
    // The reply has a workspace ID but no root pane, so the client has no pane in which to start
    // the command.
    runner->answer = [](const auto& words) {
        if (asks(words, {"workspace", "create"}))
            return answered(R"({"result":{"workspace_id":"@1"}})");
        return ProcessResult{};
    };
    try {
        insideClient(runner).newSession("s", "/w", "claude");
        FAIL() << "no error";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "quolt workspace create s");
        EXPECT_EQ(error.result.standardOutput, R"({"result":{"workspace_id":"@1"}})");
    }
    // The failure comes before the agent's command is run, so nothing was started.
    EXPECT_EQ(runner->count({"pane", "run"}), 0u);
}

TEST(QuoltClientCommandTests, ANarratedCommandIsCutAtOneHundredTwentyCharacters) {
    // With é this makes exactly 120 characters but 121 bytes in UTF-8. The text must stay whole,
    // which shows that characters are counted and that a cut cannot split one. Adding z makes 121
    // characters, and only the z is dropped, with no mark for the cut.
    std::string command(119, 'a');
    EXPECT_EQ(QuoltClient::runningText(command + "é"), "Running `" + command + "é`");
    EXPECT_EQ(QuoltClient::runningText(command + "éz"), "Running `" + command + "é`");
    EXPECT_EQ(QuoltClient::runningText("claude"), "Running `claude`");
}

TEST(QuoltClientCommandTests, TheHandOverWaitEndsAtTheFirstCheckThatCannotSeeTheShellOrWhenCancelled) {
    struct Case {
        const char* name;
        const char* processInfo;
        bool cancelled; // the caller gives up during the first check
    };
    // In the first case the reply cannot be read, so the shell is not seen to hold the terminal
    // and the wait is over. In the second the shell does hold it, which would normally mean
    // checking again, so only the cancellation can end the wait.
    const std::vector<Case> cases{
        {"unreadable process information", "quolt: no pane %5", false},
        {"cancelled while the shell holds the terminal",
         R"({"result":{"process_info":{"shell_pid":10,"foreground_process_group_id":10}}})", true},
    };
    for (const auto& c : cases) {
        auto runner = std::make_shared<QuoltScriptedRunner>();
        // A stop request cannot be taken back, so each case needs its own source.
        std::stop_source stop;
        runner->answer = [&](const auto& words) {
            if (asks(words, {"workspace", "create"}))
                return answered(R"({"result":{"root_pane":{"pane_id":"%5"}}})");
            // The request to stop arrives while the first check is still being answered, so the
            // client has to notice it after that check and before a second one.
            if (asks(words, {"pane", "process-info"})) {
                if (c.cancelled)
                    stop.request_stop();
                return answered(c.processInfo);
            }
            return answered(R"({"result":{"snapshot":{"workspaces":[],"panes":[]}}})");
        };
        auto client = insideClient(runner);
        client.newSession("s", "/w", "claude --resume", stop.get_token());
        EXPECT_EQ(runner->count({"pane", "process-info"}), 1u) << c.name;
        // The new pane is confirmed however the wait ended, so later listings do not ask for its
        // processes while the server sees an agent in it.
        EXPECT_TRUE(client.confirmations->contains("%5")) << c.name;
        // The run command is the third call recorded. It is typed into the new pane as shell text,
        // and gives the agent a fresh temporary folder before starting it.
        EXPECT_EQ(runner->calls()[2].words,
                  (std::vector<std::string>{"quolt", "pane", "run", "%5",
                                            "export TMPDIR=\"$(mktemp -d)\"; claude --resume"}))
            << c.name;
    }
}

} // namespace
} // namespace corvanta::testing
