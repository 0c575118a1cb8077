#pragma once

// The tmux server that holds one quolt server session: its socket, and commands sent to it.

#include "quolt/Subprocess.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::quolt {

// A failure with the message the user sees on standard error (without the "quolt: " prefix).
struct QuoltError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The tmux socket name of a server session: from QUOLT_SESSION when set, else from the configuration
// folder. Only letters, digits, ".", "_" and "-" survive; anything else is replaced and the name gets a
// hash of the original, so distinct sessions never share a socket and no name leaves tmux's folder.
std::string socketNameFor(const std::optional<std::string>& session, const std::string& configDirectory);

// "${XDG_CONFIG_HOME:-$HOME/.config}/quolt".
std::string configDirectory();

class TmuxServer {
public:
    explicit TmuxServer(std::string socketName) : socketName_(std::move(socketName)) {}
    static TmuxServer fromEnvironment();

    const std::string& socketName() const { return socketName_; }
    // The words that run tmux on this server's socket with one command. Every word reaches the
    // command as it is: none can end the command early.
    std::vector<std::string> command(const std::vector<std::string>& arguments) const;
    // The words that run several commands, one after the other, in one tmux run.
    std::vector<std::string> commands(const std::vector<std::vector<std::string>>& list) const;
    RunResult run(const std::vector<std::string>& arguments, std::string_view input = {}) const;
    RunResult runSequence(const std::vector<std::vector<std::string>>& list,
                          std::string_view input = {}) const;
    // Runs and throws QuoltError with tmux's message on failure; a missing server gets its own message.
    std::string check(const std::vector<std::string>& arguments, std::string_view input = {}) const;
    std::string checkSequence(const std::vector<std::vector<std::string>>& list,
                              std::string_view input = {}) const;

    bool isRunning() const;
    // Throws the "not running" error unless the server answers.
    void requireRunning() const;

    // A folder only this account can use, beside the tmux socket; made on first use.
    std::string stateDirectory() const;

private:
    std::string socketName_;
};

// tmux's answer when the server is down.
bool isServerMissing(const RunResult& result);

// One to nine decimal digits: a number that fits an int, with no sign or space.
bool isDigits(std::string_view text);

// Pane and workspace IDs as tmux writes them ("%3", "@2"); anything else could address other targets.
bool isPaneID(std::string_view text);
bool isWorkspaceID(std::string_view text);
// Throws QuoltError "no pane ..." for a text that cannot be a pane ID.
void requirePaneID(std::string_view text);

// An argument as tmux takes it literally: a word ending in ";" ends the command it is in unless the
// ";" is escaped.
std::string tmuxArgument(std::string_view word);
// Text for a tmux argument that is expanded as a format (a start directory): "#" stays itself, so the
// text can name no format and run no command.
std::string formatLiteral(std::string_view text);

// Option values are stored hex-encoded, so any text survives tmux's formats and our line splitting.
std::string hexEncoded(std::string_view text);
std::string hexDecoded(std::string_view hex);

} // namespace corvanta::quolt
