/*
 * Builds tmux command lines for one named server, runs them and turns failures into QuoltError.
 * The socket name comes from the environment, so processes with the same settings reach the same
 * server. run and runSequence hand back the raw result, while check and checkSequence throw on
 * failure and return the output; both pairs go through commands, which escapes the arguments. The
 * helpers at the end check IDs and encode text so that it passes through tmux's command and format
 * syntax unchanged.
 */
#include "quolt/TmuxServer.h"

#include "CorvantaDomain/Kit/HexDigit.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::quolt {

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The result becomes part of socket names, so changing a constant or the order of the two steps
// would make a running server unreachable under its old name.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Text that had to be altered gets a hash of the original, so that "a b" and "a/b", both "a_b"
// after replacement, still differ. Text that is short and made of allowed characters stays as it
// is.
std::string safeName(std::string_view text) {
    std::string name;
    bool changed = text.empty();
    for (char c : text) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        name += safe ? c : '_';
        changed = changed || !safe;
    }
    // Socket paths have a small length limit. A cut name is 60 characters plus a dash and 16 hex
    // digits, 77 in all.
    if (name.size() > 60) {
        name.resize(60);
        changed = true;
    }
    if (changed)
        name += fmt::format("-{:016x}", fnv1a(text));
    return name;
}

} // namespace

bool isDigits(std::string_view text) {
    // Nine digits at most, so the number fits an int: 999999999 is below 2147483647.
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string configDirectory() {
    auto config = environmentValue("XDG_CONFIG_HOME");
    // A relative path is ignored, since it would name a different folder, and so a different
    // server, in each working directory.
    if (config && !config->empty() && config->front() == '/')
        return *config + "/quolt";
    return environmentValue("HOME").value_or("") + "/.config/quolt";
}

// An empty session counts as none. The name then depends on the configuration folder, so users of
// the same folder share a server.
std::string socketNameFor(const std::optional<std::string>& session, const std::string& configDirectory) {
    if (session && !session->empty())
        return "quolt-" + safeName(*session);
    return "quolt-config-" + fmt::format("{:016x}", fnv1a(configDirectory));
}

TmuxServer TmuxServer::fromEnvironment() {
    return TmuxServer(socketNameFor(environmentValue("QUOLT_SESSION"), configDirectory()));
}

std::vector<std::string> TmuxServer::command(const std::vector<std::string>& arguments) const {
    return commands({arguments});
}

std::vector<std::string> TmuxServer::commands(const std::vector<std::vector<std::string>>& list) const {
    // No configuration file of the user's: the server's behaviour must not depend on it.
    std::vector<std::string> words{"tmux", "-L", socketName_, "-f", "/dev/null"};
    for (const auto& arguments : list) {
        // A ";" as a word of its own separates commands, so one tmux call runs them in order. It
        // is added past tmuxArgument, which would escape it; comparing addresses finds the first
        // command even if a later one is equal.
        if (&arguments != &list.front())
            words.emplace_back(";");
        for (const auto& argument : arguments)
            words.push_back(tmuxArgument(argument));
    }
    return words;
}

RunResult TmuxServer::run(const std::vector<std::string>& arguments, std::string_view input) const {
    return runProcess(command(arguments), input);
}

RunResult TmuxServer::runSequence(const std::vector<std::vector<std::string>>& list,
                                  std::string_view input) const {
    return runProcess(commands(list), input);
}

// Judged by the message, because tmux's exit status does not tell a missing server from a command
// that failed.
bool isServerMissing(const RunResult& result) {
    return result.errors.find("no server running") != std::string::npos ||
           result.errors.find("error connecting to") != std::string::npos ||
           result.errors.find("server exited") != std::string::npos;
}

std::string TmuxServer::check(const std::vector<std::string>& arguments, std::string_view input) const {
    return checkSequence({arguments}, input);
}

std::string TmuxServer::checkSequence(const std::vector<std::vector<std::string>>& list,
                                      std::string_view input) const {
    RunResult result = runSequence(list, input);
    // From the most specific failure to the least: no status from the process, no server to talk
    // to, then tmux's own message with its line ends removed.
    if (result.status == -1)
        throw QuoltError("cannot run tmux");
    if (isServerMissing(result))
        throw QuoltError("the server is not running (start it with `quolt server`)");
    if (!result.succeeded()) {
        std::string message = result.errors;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        throw QuoltError(message.empty() ? "tmux failed" : message);
    }
    return result.output;
}

// Asks for a server option, which changes nothing; any failure counts as not running.
bool TmuxServer::isRunning() const {
    RunResult result = run({"show-options", "-s", "-v", "exit-empty"});
    return result.succeeded();
}

void TmuxServer::requireRunning() const {
    if (!isRunning())
        throw QuoltError("the server is not running (start it with `quolt server`)");
}

std::string TmuxServer::stateDirectory() const {
    // tmux keeps its sockets in a folder it checks to be ours and private; ours lies in it.
    std::string base = environmentValue("TMUX_TMPDIR").value_or("");
    if (base.empty())
        base = "/tmp";
    std::string socketFolder = fmt::format("{}/tmux-{}", base, getuid());
    // The result is not looked at: the folder usually exists already, and the loop below judges
    // what is there.
    mkdir(socketFolder.c_str(), 0700);
    std::string folder = socketFolder + "/" + socketName_ + ".quolt";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw QuoltError("cannot make " + folder);
    // Both levels count, since someone who can write to the outer folder could replace the inner
    // one. lstat does not follow a link, so a link fails the folder test. Any right for group or
    // others is refused: mode 0750 leaves 050 after the mask.
    for (const std::string& path : {socketFolder, folder}) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
            (info.st_mode & 077) != 0)
            throw QuoltError(path + " is not a private folder of this account");
    }
    return folder;
}

bool isPaneID(std::string_view text) {
    // A "%" and one to nine digits, such as "%12"; text of this form has no character special to
    // tmux's targets, such as ":" or ".".
    return text.size() > 1 && text[0] == '%' && isDigits(text.substr(1));
}

bool isWorkspaceID(std::string_view text) {
    return text.size() > 1 && text[0] == '@' && isDigits(text.substr(1));
}

void requirePaneID(std::string_view text) {
    // A malformed ID gets the same message as a pane that does not exist, so callers have one case
    // to handle.
    if (!isPaneID(text))
        throw QuoltError(fmt::format("pane {} not found", text));
}

std::string tmuxArgument(std::string_view word) {
    std::string argument(word);
    // tmux takes a semicolon at the end of a word as the end of the command, so "a;" becomes
    // "a\;". One in the middle, as in "a;b", needs no change.
    if (!argument.empty() && argument.back() == ';')
        argument.insert(argument.size() - 1, "\\");
    return argument;
}

// In a tmux format "#" starts an expansion and "##" stands for the character itself, so "a#b"
// becomes "a##b".
std::string formatLiteral(std::string_view text) {
    std::string literal;
    for (char c : text) {
        literal += c;
        if (c == '#')
            literal += '#';
    }
    return literal;
}

// Two digits for a byte, high half first: "J" (0x4a) becomes "4a". The result has no tab, line
// break or "#", so it can be a field of a tab-separated row.
std::string hexEncoded(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string hexDecoded(std::string_view hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = hexDigitValue(hex[i]), low = hexDigitValue(hex[i + 1]);
        // One bad digit empties the whole result, so a damaged value is not passed on in part.
        if (high < 0 || low < 0)
            return {};
        text += static_cast<char>(high * 16 + low);
    }
    return text;
}

} // namespace corvanta::quolt
