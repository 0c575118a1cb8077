/*
 * Turns `quolt` command words into tmux commands and answers with JSON, plain text or just the
 * exit code. Bad words and missing panes are reported by throwing QuoltError, so a handler that
 * returns has done its work. What has to outlast a command is kept in tmux user options: labels,
 * sessions and the worktree directory in hex, an agent's declared status as plain text. Text for a
 * pane goes through one shared paste routine, and setting a status also rewrites a marker file
 * that wakes waiting clients.
 */
#include "quolt/Commands.h"

#include "CorvantaDomain/Json/Json.h"
#include "quolt/PaneObservation.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::quolt {

namespace {

// The size a new workspace's pane starts with, until an attached client sets its own.
constexpr const char* initialColumns = "120";
// Kept as text because the values go straight into tmux argument lists.
constexpr const char* initialRows = "40";
constexpr const char* historyLines = "50000";

void printJson(const Json& value) {
    std::cout << json::dump(value) << '\n';
}

// Tries zsh, then $SHELL, then /bin/sh. A relative $SHELL is passed over, since it would name
// different files in different directories.
std::string paneShell() {
    if (access("/bin/zsh", X_OK) == 0)
        return "/bin/zsh";
    const char* shell = std::getenv("SHELL");
    if (shell && *shell == '/' && access(shell, X_OK) == 0)
        return shell;
    return "/bin/sh";
}

// Accepts "_A1" and refuses "", "1A" and "A-B". The ranges are spelled out so the locale has no
// say in what a letter is.
bool isEnvironmentName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The process ID and 32 random bits keep quolt commands running at the same time from pasting each
// other's text.
std::string bufferName() {
    std::random_device random;
    return fmt::format("quolt-{}-{:08x}", getpid(), random());
}

// Pastes `text` into the pane through a private tmux buffer: exact bytes, any length (tmux's command
// messages are too small for long texts). `bracketed` marks it as a paste for programs that asked.
void pasteIntoPane(const TmuxServer& server, const std::string& paneID, const std::string& text,
                   bool bracketed, bool thenEnter) {
    std::vector<std::vector<std::string>> commands;
    // Empty text makes no buffer: with `thenEnter` only the key is sent, without it nothing is
    // sent at all.
    if (!text.empty()) {
        std::string name = bufferName();
        // "-" makes load-buffer read standard input, which is how `text` gets there without being
        // an argument.
        commands.push_back({"load-buffer", "-b", name, "-"});
        // -d deletes the buffer once it is pasted, so used buffers do not pile up in the server.
        commands.push_back({"paste-buffer", "-d", "-b", name, "-t", paneID});
        // back() has to be the paste-buffer command here, so this comes before Enter is added.
        if (bracketed)
            commands.back().push_back("-p");
    }
    if (thenEnter)
        commands.push_back({"send-keys", "-t", paneID, "Enter"});
    if (!commands.empty())
        server.checkSequence(commands, text);
}

// Strips spaces and carriage returns only; a line feed or a tab at the end stops it.
std::string trimmedRight(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

} // namespace

// Can be run again on a live server: the options are simply set once more, and only the message
// differs.
int runServer(const TmuxServer& server, const Words& words) {
    if (!words.empty())
        throw QuoltError("usage: quolt server [reload-config]");
    // Asked before the sequence, which itself starts the server.
    bool wasRunning = server.isRunning();
    // Empty or not, the server stays: clients come and go, workspaces are made later.
    server.checkSequence(
        {{"start-server"},
         {"set-option", "-s", "exit-empty", "off"},
         {"set-option", "-s", "escape-time", "0"},
         {"set-option", "-g", "status", "off"},
         {"set-option", "-g", "default-terminal", "xterm-256color"},
         {"set-option", "-g", "default-shell", paneShell()},
         {"set-option", "-g", "history-limit", historyLines},
         {"set-option", "-g", "default-size", std::string(initialColumns) + "x" + initialRows},
         {"set-option", "-g", "@quolt_events", hexEncoded(defaultEventsDirectory())}});
    server.stateDirectory();
    std::cout << (wasRunning ? "quolt: the server was already running on tmux socket "
                             : "quolt: server started on tmux socket ")
              << server.socketName() << std::endl;
    return 0;
}

// Reads the file line by line, not as full TOML: a table header, then `directory = "..."` with the
// key at the start of its line.
int reloadConfig(const TmuxServer& server, const Words&) {
    server.requireRunning();
    // The only table read is [worktrees]; it is kept for whoever asks the server for it.
    std::ifstream config(configDirectory() + "/config.toml");
    // `worktrees` starts empty, so a missing file, table or key replaces an earlier stored value
    // with empty text.
    std::string line, table, worktrees;
    while (std::getline(config, line)) {
        line = trimmedRight(line);
        // A header is compared whole later on, so only spaces or a carriage return may follow its
        // bracket.
        if (!line.empty() && line.front() == '[') {
            table = line;
            continue;
        }
        size_t equals = line.find('=');
        if (table == "[worktrees]" && equals != std::string::npos &&
            trimmedRight(line.substr(0, equals)) == "directory") {
            // For ` "/srv/trees"` the quotes are at 1 and 12, and the ten characters between them
            // are kept. A lone quote gives the same position twice and fails `close > open`,
            // leaving `worktrees` as it was.
            std::string value = line.substr(equals + 1);
            size_t open = value.find('"'), close = value.rfind('"');
            if (open != std::string::npos && close > open)
                worktrees = value.substr(open + 1, close - open - 1);
        }
    }
    server.check({"set-option", "-g", "@quolt_worktrees", hexEncoded(worktrees)});
    return 0;
}

// Makes one pass over the pane rows, filling the workspace list and the pane list side by side.
int apiSnapshot(const TmuxServer& server, const Words&) {
    auto rows = listPanes(server);
    // One time and one process index serve the whole snapshot, so its panes are judged against the
    // same moment.
    double now = nowSeconds();
    ProcessIndex processes;
    Json workspaces = Json::array(), panes = Json::array();
    std::string lastWorkspace;
    for (const PaneRow& row : rows) {
        // Compares with the row before only, so the rows of a workspace have to be adjacent; rows
        // ordered @1, @2, @1 would list @1 twice.
        if (row.workspaceID != lastWorkspace)
            workspaces.push_back({{"workspace_id", row.workspaceID}, {"label", row.label}});
        lastWorkspace = row.workspaceID;
        Json pane{{"pane_id", row.paneID}, {"workspace_id", row.workspaceID}};
        AgentFacts facts = observeAgent(row, now, &processes);
        // What cannot be found out is left out of the object rather than written as null or empty
        // text.
        if (auto cwd = workingDirectory(row.shellPID))
            pane["cwd"] = *cwd;
        // A process group has the ID of its leader, so the group number serves as the process ID
        // to ask about.
        if (!facts.shellInForeground)
            if (auto cwd = workingDirectory(facts.foregroundGroup))
                pane["foreground_cwd"] = *cwd;
        AgentReport report = judgeAgent(facts);
        if (report.agent)
            pane["agent"] = *report.agent;
        if (report.status)
            pane["agent_status"] = *report.status;
        panes.push_back(std::move(pane));
    }
    printJson({{"result", {{"snapshot", {{"workspaces", workspaces}, {"panes", panes}}}}}});
    return 0;
}

// Makes a detached tmux session whose one window is the workspace; the window ID becomes the
// workspace ID.
int createWorkspace(const TmuxServer& server, const Words& words) {
    auto directory = optionValue(words, "--cwd");
    auto label = optionValue(words, "--label");
    auto environment = optionValues(words, "--env");
    if (!positionals(words, {"--cwd", "--label", "--env"}).empty())
        throw QuoltError("usage: quolt workspace create --cwd DIR --label NAME [--env K=V]... [--no-focus]");
    // Without --cwd the pane starts in the home directory, or in "/" when HOME is not set.
    std::string cwd = directory.value_or(std::getenv("HOME") ? std::getenv("HOME") : "/");
    struct stat info {};
    // Checked before tmux is asked, so the error can name the directory and no session is made.
    if (stat(cwd.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw QuoltError("no such directory: " + cwd);
    server.requireRunning();

    // The start directory is expanded as a format: a "#" in it must stay a "#".
    std::vector<std::string> create{
        "new-session", "-d",           "-P", "-F",       "#{window_id} #{pane_id}", "-c", formatLiteral(cwd),
        "-x",          initialColumns, "-y", initialRows};
    std::string session;
    for (const auto& assignment : environment) {
        // Split at the first "=", so "A=b=c" sets A to "b=c". "A=" is accepted as an empty value,
        // while a bare "A" is refused.
        size_t equals = assignment.find('=');
        if (equals == std::string::npos || !isEnvironmentName(assignment.substr(0, equals)))
            throw QuoltError("--env wants NAME=VALUE, not " + assignment);
        // This variable reaches the pane like the others and is also recorded on the window; when
        // it is given twice, the last one is recorded.
        if (assignment.substr(0, equals) == "CORVANTA_SESSION")
            session = assignment.substr(equals + 1);
        create.insert(create.end(), {"-e", assignment});
    }
    // The size stays what the attached client asks for, never what some other client has.
    std::string output =
        server.checkSequence({create,
                              {"set-option", "-w", "window-size", "manual"},
                              {"set-option", "-w", "@quolt_label", hexEncoded(label.value_or(""))},
                              {"set-option", "-w", "@quolt_session", hexEncoded(session)}});
    // The expected answer is like "@3 %7" and a line end: the part before the space is the
    // workspace, the rest the pane. With no space the pane ID stays empty for the check below.
    size_t space = output.find(' ');
    std::string workspaceID = output.substr(0, space);
    std::string paneID = space == std::string::npos ? "" : trimmedRight(output.substr(space + 1));
    // trimmedRight stops at a line feed, so that is taken off here.
    while (!paneID.empty() && paneID.back() == '\n')
        paneID.pop_back();
    // An answer of another shape becomes an error instead of IDs the caller could not use.
    if (!isWorkspaceID(workspaceID) || !isPaneID(paneID))
        throw QuoltError("tmux did not name the new pane");
    printJson({{"result", {{"workspace_id", workspaceID}, {"root_pane", {{"pane_id", paneID}}}}}});
    return 0;
}

int closeWorkspace(const TmuxServer& server, const Words& words) {
    if (words.size() != 1)
        throw QuoltError("usage: quolt workspace close WORKSPACE");
    // tmux also accepts names and patterns as a window target, so a free word could close some
    // other window.
    if (!isWorkspaceID(words[0]))
        throw QuoltError("workspace " + words[0] + " not found");
    // `run` hands back the failure instead of throwing, which lets the two causes be told apart.
    // The missing server is tested first, because it too counts as a failed command.
    RunResult result = server.run({"kill-window", "-t", words[0]});
    if (isServerMissing(result))
        throw QuoltError("the server is not running (start it with `quolt server`)");
    if (!result.succeeded())
        throw QuoltError("workspace " + words[0] + " not found");
    return 0;
}

int runInPane(const TmuxServer& server, const Words& words) {
    if (words.size() != 2)
        throw QuoltError("usage: quolt pane run PANE LINE");
    // Called for its exception on an unknown pane; the row itself is not needed.
    findPane(server, words[0]);
    // Pasted without paste marks and followed by Enter, so the shell takes it as a typed line.
    pasteIntoPane(server, words[0], words[1], false, true);
    return 0;
}

int paneProcessInfo(const TmuxServer& server, const Words& words) {
    auto pane = optionValue(words, "--pane");
    if (!pane)
        throw QuoltError("usage: quolt pane process-info --pane PANE");
    PaneRow row = findPane(server, *pane);
    ForegroundFacts facts = foregroundOf(row.shellPID);
    Json info{{"shell_pid", row.shellPID}};
    // The key is left out when no foreground group was found.
    if (facts.group > 0)
        info["foreground_process_group_id"] = facts.group;
    Json processes = Json::array();
    // The shell is listed, ahead of the rest, only while it holds the foreground itself.
    if (facts.shellInForeground() && facts.shell)
        processes.push_back({{"pid", facts.shell->pid}, {"name", facts.shell->name}});
    for (const ProcessFacts& process : facts.processes)
        processes.push_back({{"pid", process.pid}, {"name", process.name}});
    info["foreground_processes"] = processes;
    printJson({{"result", {{"process_info", info}}}});
    return 0;
}

int sendText(const TmuxServer& server, const Words& words) {
    if (words.size() != 2)
        throw QuoltError("usage: quolt pane send-text PANE TEXT");
    findPane(server, words[0]);
    // Takes the same path as runInPane but presses no Enter, so the text waits at the prompt
    // unless it contains line ends of its own.
    pasteIntoPane(server, words[0], words[1], false, false);
    return 0;
}

int readPane(const TmuxServer& server, const Words& words) {
    auto source = optionValue(words, "--source").value_or("recent-unwrapped");
    auto format = optionValue(words, "--format").value_or("text");
    auto lineText = optionValue(words, "--lines").value_or("100");
    auto rest = positionals(words, {"--source", "--format", "--lines"});
    if (rest.size() != 1 || source != "recent-unwrapped" || format != "text")
        throw QuoltError("usage: quolt pane read PANE --source recent-unwrapped --lines N --format text");
    char* end = nullptr;
    long lines = std::strtol(lineText.c_str(), &end, 10);
    // Refuses trailing characters such as "10x". A number too big for `long` comes back as its
    // maximum and fails the upper limit, which also keeps `lines * 4` below at 40,000,000 or less.
    if (lineText.empty() || *end != '\0' || lines < 1 || lines > 10'000'000)
        throw QuoltError("--lines wants a positive number, not " + lineText);
    findPane(server, rest[0]);
    // Wrapped rows join into their lines, so a few times as many rows cover the lines asked for.
    std::string captured = server.check(
        {"capture-pane", "-p", "-J", "-S", std::to_string(-std::min(lines * 4, 10'000'000L)), "-t", rest[0]});
    // Splits on line feeds, keeping empty lines; a last piece without a line feed counts as a line
    // as well.
    std::vector<std::string> all;
    size_t start = 0;
    while (start < captured.size()) {
        size_t stop = captured.find('\n', start);
        if (stop == std::string::npos)
            stop = captured.size();
        all.push_back(trimmedRight(captured.substr(start, stop - start)));
        start = stop + 1;
    }
    // A screen that is not full ends in blank rows; left in, they would use up the lines asked
    // for. Blank lines between texts stay.
    while (!all.empty() && all.back().empty())
        all.pop_back();
    // Keeps the last `lines` lines: with 250 captured and 100 wanted it starts at 150. The
    // comparison comes first because the unsigned subtraction would wrap when there are fewer.
    size_t first = all.size() > static_cast<size_t>(lines) ? all.size() - static_cast<size_t>(lines) : 0;
    std::string text;
    for (size_t i = first; i < all.size(); ++i)
        text += all[i] + "\n";
    std::cout << text << std::flush;
    return 0;
}

int promptAgent(const TmuxServer& server, const Words& words) {
    if (words.size() != 2)
        throw QuoltError("usage: quolt agent prompt PANE TEXT");
    findPane(server, words[0]);
    // One paste, so the lines of a prompt arrive as one message, then Enter submits it.
    pasteIntoPane(server, words[0], words[1], true, true);
    return 0;
}

int setAgentStatus(const TmuxServer& server, const Words& words) {
    auto agent = optionValue(words, "--agent");
    bool clear = hasFlag(words, "--clear");
    auto rest = positionals(words, {"--agent"});
    // --clear takes the pane alone; otherwise a status must follow the pane.
    if (rest.empty() || rest.size() > 2 || (clear && rest.size() != 1) || (!clear && rest.size() != 2))
        throw QuoltError("usage: quolt agent set PANE STATUS [--agent NAME] | quolt agent set PANE --clear");
    std::string status = clear ? "" : rest[1];
    if (!clear && !isAgentStatus(status))
        throw QuoltError("unknown agent status " + status + " (working, idle, done or blocked)");
    // The name goes into its option as it is, unlike the hex-encoded label, so tabs and line ends
    // are refused here.
    if (agent && (agent->empty() || agent->find_first_of("\t\n") != std::string::npos))
        throw QuoltError("--agent wants a name");
    PaneRow row = findPane(server, rest[0]);
    // The group is stored with the status, which ties the declaration to the program now in the
    // foreground.
    ForegroundFacts foreground = foregroundOf(row.shellPID);
    if (clear) {
        // -u removes the options instead of setting them to empty text.
        server.checkSequence({{"set-option", "-p", "-t", row.paneID, "-u", "@quolt_agent"},
                              {"set-option", "-p", "-t", row.paneID, "-u", "@quolt_status"}});
    } else {
        // Without --agent the pane keeps the agent its program declared before.
        if (!agent && row.declared && row.declared->foregroundGroup == foreground.group)
            agent = row.declared->agent;
        // The time is written in plain decimals with microseconds, so it does not lose its
        // fraction or turn into exponent form.
        std::vector<std::pair<std::string, std::string>> options{
            {"@quolt_agent", agent.value_or("")},
            {"@quolt_status", status},
            {"@quolt_status_group", std::to_string(foreground.group)},
            {"@quolt_status_at", fmt::format("{:.6f}", nowSeconds())}};
        std::vector<std::vector<std::string>> commands;
        for (const auto& [name, value] : options)
            commands.push_back({"set-option", "-p", "-t", row.paneID, name, value});
        server.checkSequence(commands);
    }
    // Waiting clients watch this file rather than asking tmux over and over.
    std::string marker = server.stateDirectory() + "/" + statusWakeFile;
    // Opened only after the options are set, because a woken client reads them at once. If it
    // cannot be opened the command still succeeds, as the status is already stored. O_NOFOLLOW
    // refuses a symbolic link in the marker's place.
    int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, "1", 1);
        // Closing a file opened for writing is itself an event the waiting side watches for, so
        // the result of the write does not matter.
        close(fd);
    }
    return 0;
}

} // namespace corvanta::quolt
