#pragma once

#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"
#include "CorvantaData/Terminal/PaneConfirmations.h"
#include "CorvantaData/Terminal/QuoltPane.h"
#include "CorvantaData/Terminal/SnapshotRow.h"
#include "CorvantaDomain/Sessions/AgentActivity.h"
#include "CorvantaDomain/Sessions/LaunchReporter.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanta {

class ServerStarts;

// The only driver of the terminal-session server `quolt`: every server command is one child process
// through the process runner, run as the sandbox user (through the launcher) unless the application
// itself runs inside the sandbox. A plain value; copies share the runner, the pane confirmations and
// the server start in progress, and nothing else.
//
// Operations that change something throw CommandError (or the runner's error); readings that say so
// never throw and answer none, false or an empty value instead. The waits take a stop token: a
// cancelled wait ends its child and answers as a failed one.
struct QuoltClient {
    using Environment = ProcessRunner::Environment;

    // What holds a pane's terminal.
    struct Foreground {
        bool shellInForeground = false;
        std::optional<std::string> processName; // the first process of the foreground group
        bool operator==(const Foreground&) const = default;
    };

    // `progress` takes the narration of launch steps; it is called and returns before the operation
    // goes on (the interface passes one that waits for the main thread). `configHome`, when set,
    // replaces the session name as the way commands find their server.
    QuoltClient(std::shared_ptr<ProcessRunner> runner, SandvaultLauncher launcher, bool isInsideSandbox,
                std::optional<std::string> configHome = std::nullopt,
                LaunchReporter progress = silentLaunchReporter);

    std::shared_ptr<PaneConfirmations> confirmations;
    LaunchReporter progress;
    // "corvanta" in the production build, else "corvanta-dev".
    std::string sessionName;
    std::shared_ptr<ProcessRunner> runner;
    SandvaultLauncher launcher;
    bool isInsideSandbox = false;
    std::optional<std::string> configHome;

    // How long one quolt command or server script may take before it and the processes it started
    // are stopped and it throws TimeLimitError. A command answers from the running server within a
    // second; run as the sandbox user it first goes through sudo and the sandbox tool, and the server
    // start sources that user's shell start-up files and then waits up to five seconds for the
    // server: two minutes ends a hang without failing a slow start on a busy machine. A wait for an
    // agent gets its own time-out on top.
    struct TimeLimits {
        std::chrono::milliseconds command = std::chrono::minutes(2);
    };
    TimeLimits timeLimits{};

    // The purpose names under which server work runs as the sandbox user.
    static constexpr const char* controlRole = "corvanta-control";
    static constexpr const char* serverRole = "corvanta-server";
    static constexpr const char* configRole = "corvanta-config";

    // {"XDG_CONFIG_HOME": configHome} when set, else {"QUOLT_SESSION": sessionName}.
    Environment environment() const;
    // The same as a shell line: "export QUOLT_SESSION='corvanta'; ".
    std::string exportPrefix() const;

    // --- Commands (QuoltClient.cpp) ---------------------------------------------------------------

    // Runs "quolt" and `arguments`. A result that has not succeeded throws CommandError with the
    // command "quolt " and the arguments unquoted, unless `allowFailure`. A requested `stop` ends the
    // child and throws CancellationError; a command past its time limit throws TimeLimitError.
    ProcessResult quolt(const std::vector<std::string>& arguments, bool allowFailure,
                        std::stop_token stop = {}) const;
    // Makes sure the server answers, starting it when it does not. Callers that come while a check
    // runs wait for it and share its outcome, so racing callers start one server. Throws CommandError
    // "quolt server" with the server's log as its error text when the server never answers.
    void ensureServer() const;
    // Gives the server `directory` as its worktrees directory, once: the configuration gets a
    // "[worktrees]" table only when it has none. Reports nothing.
    void configureWorktrees(const std::string& directory) const;

    // --- Reading (QuoltClient+Read.cpp) -----------------------------------------------------------

    // Every workspace with its first pane, in the server's order. Throws CommandError when the
    // server does not answer or its answer is unreadable.
    std::vector<SnapshotRow> snapshotRows() const;
    // The panes of `snapshotRows()` with whether their agent ended; asks the processes only of panes
    // not yet confirmed. Throws as `snapshotRows()`.
    std::vector<QuoltPane> panes() const;
    // Never throws: an unreadable answer is a pane whose shell is not in the foreground.
    Foreground foreground(const std::string& paneID) const;
    std::optional<std::int64_t> shellPID(const std::string& paneID) const;
    // The pane's last `lines` lines as the server gives them; none when the command fails.
    std::optional<std::string> readPane(const std::string& paneID, std::int64_t lines) const;
    // The same for the first workspace labelled `sessionName`.
    std::optional<std::string> readOutput(const std::string& sessionName, std::int64_t lines) const;

    // --- Agent workspaces (QuoltClient+Sessions.cpp, +AgentWait.cpp, +Autofix.cpp) ---------------

    // Starts the server when needed, creates a workspace labelled `name` in `directory`, runs
    // `command` in its pane with a fresh temporary directory and waits (up to ten checks 0.3 s apart,
    // ending early on `stop`) for the agent to take the terminal over. The pane is confirmed either way.
    void newSession(const std::string& name, const std::string& directory, const std::string& command,
                    std::stop_token stop = {}) const;
    // Closes every workspace labelled `name`; how many were closed. Tries them all, then throws the
    // first error.
    int killSession(const std::string& name) const;
    // Types `text` into the session's pane; CommandError "quolt pane send-text" without the session.
    void typeText(const std::string& text, const std::string& sessionName) const;
    // Whether the session's agent reported any state within the time-out. Never throws.
    bool waitForAgent(const std::string& sessionName, std::int64_t timeoutMilliseconds,
                      std::stop_token stop = {}) const;
    // Whether the pane's agent reported a state other than `from` within the time-out. Never throws.
    bool waitForAgentChange(const std::string& paneID, std::optional<AgentActivity> from,
                            std::int64_t timeoutMilliseconds, std::stop_token stop = {}) const;
    // Hands an automation prompt to the pane's agent; refuses with SessionServiceError unless the
    // pane is still the session's ready, running agent.
    void sendAutofix(const std::string& prompt, const std::string& sessionName,
                     const std::string& paneID) const;
    // The words after "/usr/bin/env" that attach to the pane (for a QuoltTerminalChannel).
    std::vector<std::string> attachCommand(const std::string& paneID) const;

    // The narration texts of a new session.
    static std::string creatingWorkspaceText(const std::string& name);
    static std::string workspaceCreatedText(const std::string& paneID);
    static std::string runningText(const std::string& command);
    static constexpr const char* checkingServerText = "Checking the quolt server, starting it if needed";
    static constexpr const char* waitingForAgentText = "Waiting for the shell to hand over to the agent";

private:
    // The words that run a shell script with the server's environment, as the sandbox user when
    // outside the sandbox, under the purpose name `role`.
    std::vector<std::string> scriptCommand(const std::string& script, const char* role) const;
    // The same as `quolt`, within `timeLimit`.
    ProcessResult quoltWithin(const std::vector<std::string>& arguments, bool allowFailure,
                              std::stop_token stop, std::chrono::milliseconds timeLimit) const;
    // Runs a script within the command time limit; `operation` names it in a TimeLimitError.
    ProcessResult runScript(const std::string& script, const char* role, const std::string& operation) const;
    void startServer() const;

    std::shared_ptr<ServerStarts> serverStarts_;
};

} // namespace corvanta
