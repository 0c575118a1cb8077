/*
 * Turns quolt commands and server scripts into child processes, run directly inside the sandbox or
 * through the launcher outside it. Both routes point at the server with the same variable,
 * XDG_CONFIG_HOME when a configuration folder is set and QUOLT_SESSION otherwise, so commands
 * reach the server that the start script brought up. Time-outs are rethrown with the quolt
 * operation as their name. Failed results become CommandError, except where a caller allows them
 * or the worktrees setup ignores them.
 */
#include "CorvantaData/Terminal/QuoltClient.h"

#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaData/Terminal/ServerStarts.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <fmt/format.h>

namespace corvanta {

namespace {

// Written between double quotes inside the scripts, so the shell expands the configuration folder.
constexpr const char* serverLog = "\"${XDG_CONFIG_HOME:-$HOME/.config}/quolt/corvanta-server.log\"";
// The export at the head of each script runs before this expands, so a set configuration folder
// moves both this file and the log.
constexpr const char* configFile = "\"${XDG_CONFIG_HOME:-$HOME/.config}/quolt/config.toml\"";

// Unquoted text is for error messages; quoted text goes to a shell, where a word such as "a b"
// must stay one argument.
std::string joined(const std::vector<std::string>& words, bool quoted) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty())
            text += ' ';
        text += quoted ? shellQuoted(word) : word;
    }
    return text;
}

// The text as the inside of a TOML basic string: a quote, a backslash or a control character in a
// folder name would otherwise end the string early or make the whole configuration unreadable.
std::string tomlEscaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f)
                escaped += fmt::format("\\u{:04X}", byte);
            else
                escaped += c;
        }
    }
    return escaped;
}

} // namespace

QuoltClient::QuoltClient(std::shared_ptr<ProcessRunner> runner, SandvaultLauncher launcher,
                         bool isInsideSandbox, std::optional<std::string> configHome, LaunchReporter progress)
    : confirmations(std::make_shared<PaneConfirmations>()), progress(std::move(progress)),
      sessionName(WorkspacePaths::isProductionBuild() ? "corvanta" : "corvanta-dev"),
      runner(std::move(runner)), launcher(std::move(launcher)), isInsideSandbox(isInsideSandbox),
      configHome(std::move(configHome)), serverStarts_(std::make_shared<ServerStarts>()) {
    // The parameter hides the member and has been moved from, hence "this->". Replacing an empty
    // reporter lets ensureServer call it without a check.
    if (!this->progress)
        this->progress = silentLaunchReporter;
}

QuoltClient::Environment QuoltClient::environment() const {
    if (configHome)
        return {{"XDG_CONFIG_HOME", *configHome}};
    return {{"QUOLT_SESSION", sessionName}};
}

std::string QuoltClient::exportPrefix() const {
    if (configHome)
        return "export XDG_CONFIG_HOME=" + shellQuoted(*configHome) + "; ";
    return "export QUOLT_SESSION=" + shellQuoted(sessionName) + "; ";
}

ProcessResult QuoltClient::quolt(const std::vector<std::string>& arguments, bool allowFailure,
                                 std::stop_token stop) const {
    return quoltWithin(arguments, allowFailure, std::move(stop), timeLimits.command);
}

ProcessResult QuoltClient::quoltWithin(const std::vector<std::string>& arguments, bool allowFailure,
                                       std::stop_token stop, std::chrono::milliseconds timeLimit) const {
    auto text = "quolt " + joined(arguments, false);
    ProcessResult result;
    try {
        if (isInsideSandbox) {
            // No shell stands between here and quolt, so the words go over separately and
            // unquoted.
            std::vector<std::string> words{"quolt"};
            words.insert(words.end(), arguments.begin(), arguments.end());
            result =
                runner->run(words, std::nullopt, environment(), std::nullopt, std::move(stop), timeLimit);
        } else {
            // The runner gets no environment on this route, so the payload carries the variable
            // itself. With exec, quolt takes the shell's place instead of running as its child.
            auto payload = exportPrefix() + "exec quolt " + joined(arguments, true);
            auto words =
                launcher.terminalServerCommand(payload, launcher.sharedWorkspace(), makeUuid(), controlRole);
            result = runner->run(words, std::nullopt, {}, std::nullopt, std::move(stop), timeLimit);
        }
    } catch (const TimeLimitError& error) {
        // Names the quolt command rather than the launcher's words, and keeps the limit that ran
        // out.
        throw TimeLimitError(text, error.limit());
    }
    if (!result.succeeded() && !allowFailure)
        throw CommandError(text, std::move(result));
    return result;
}

// The scripts need zsh, because the server start detaches with "&!".
std::vector<std::string> QuoltClient::scriptCommand(const std::string& script, const char* role) const {
    if (isInsideSandbox)
        return {"/bin/zsh", "-c", script};
    return launcher.terminalServerCommand(script, launcher.sharedWorkspace(), makeUuid(), role);
}

ProcessResult QuoltClient::runScript(const std::string& script, const char* role,
                                     const std::string& operation) const {
    try {
        return runner->run(scriptCommand(script, role), std::nullopt, environment(), std::nullopt, {},
                           timeLimits.command);
    } catch (const TimeLimitError& error) {
        throw TimeLimitError(operation, error.limit());
    }
}

void QuoltClient::ensureServer() const {
    // Narrated before joining, so a caller that merely waits for another's start reports the step
    // too.
    progress(checkingServerText);
    serverStarts_->join([this] { startServer(); });
}

void QuoltClient::startServer() const {
    std::string script = exportPrefix();
    // A server that answers ends the script at once.
    script += "quolt api snapshot &>/dev/null && exit 0; ";
    // A server started from this shell inherits what these files set. The semicolons let the
    // script go on when one of them fails.
    if (!isInsideSandbox)
        script += "cd ~ && ~/configure; source ~/.zshenv; source ~/.zprofile; source ~/.zshrc; ";
    script += fmt::format("mkdir -p \"$(dirname {})\"; ", serverLog);
    // Detached from the shell (zsh's "&!"), so the server outlives the script.
    script += fmt::format("quolt server &> {} &!; ", serverLog);
    // Fifty tries with 0.1 s between them give the server about five seconds, plus the time the
    // snapshots take.
    script += "for _ in {1..50}; do quolt api snapshot &>/dev/null && exit 0; sleep 0.1; done; ";
    // Reached when no try succeeded: the log becomes the script's error output, which the
    // CommandError below carries.
    script += fmt::format("cat {} >&2; exit 1", serverLog);
    auto result = runScript(script, serverRole, "quolt server");
    if (!result.succeeded())
        throw CommandError("quolt server", std::move(result));
}

void QuoltClient::configureWorktrees(const std::string& directory) const {
    std::string script = exportPrefix();
    script += fmt::format("mkdir -p \"$(dirname {0})\"; touch {0}; ", configFile);
    // The "||" on the next line appends the table just when no line starts with "[worktrees]", so
    // an existing setting stays as it is.
    script += fmt::format("grep -q '^\\[worktrees\\]' {}", configFile);
    // Escaped for TOML first and for the shell second: the shell strips its own quoting and
    // printf's %s writes the TOML escapes unchanged. The leading newline keeps the table off an
    // unfinished last line.
    script += fmt::format(" || printf '\\n[worktrees]\\ndirectory = \"%s\"\\n' {} >> {}; ",
                          shellQuoted(tomlEscaped(directory)), configFile);
    script += "quolt server reload-config &>/dev/null; exit 0";
    try {
        runScript(script, configRole, "quolt server reload-config");
    } catch (...) {
        // The server keeps its default worktrees directory; nothing to tell the user.
    }
}

} // namespace corvanta
