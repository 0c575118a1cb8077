/*
 * Carries out one command line as a client of the running application: the words are parsed,
 * turned into a one-line JSON request, sent over a local socket, and the one-line answer is
 * printed. The parser checks which options and paths an intent takes, and the later steps rely on
 * that without testing again. Commands that name a path start the application when no instance can
 * be reached, while the others do not. The exit code is 2 for wrong usage, 1 for a failure and 0
 * otherwise.
 */
#include "Intents/IntentClient.h"

#include "CorvantaDomain/Json/Json.h"
#include "Intents/CorvantaShortcuts.h"
#include "Intents/IntentSocketFolder.h"
#include "Intents/WhatNeedsMeIntent.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

namespace corvanta {

namespace {

// 524288 bytes; a prompt of exactly this size still passes.
constexpr std::size_t maxPromptBytes = 512 * 1024;
// A lower bound for starting a session: a longer timeout from the caller stands.
constexpr std::chrono::milliseconds startTimeout = std::chrono::seconds(120);

constexpr const char* usage = "usage: corvanta repositories|worktrees [--match TEXT] [--json]\n"
                              "       corvanta what-needs-me [--json]\n"
                              "       corvanta show-worktree PATH\n"
                              "       corvanta open-pull-requests PATH\n"
                              "       corvanta start-agent-session --repository PATH [--agent claude|codex] "
                              "[--prompt-file FILE]\n"
                              "       corvanta intents --list";

struct Command {
    std::string intent;
    std::optional<std::string> match;
    bool asJson = false;
    std::optional<std::string> path; // the worktree or repository named
    std::optional<std::string> agent;
    std::optional<std::string> promptFile; // else standard input
};

// Identifiers are absolute paths as the sidebar lists them; "." names the folder the user is in.
std::string absolute(const std::string& path) {
    // Works on the words alone, so links are not resolved and the path need not exist. In "/w/a",
    // "." becomes "/w/a/." and then "/w/a/"; the loop takes the last slash off, since identifiers
    // carry none. The size test leaves "/" whole.
    auto normal = std::filesystem::absolute(path).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    return normal;
}

// A word that the intent does not take gives none, which the caller answers with the usage text.
std::optional<Command> parse(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return std::nullopt;
    Command command;
    command.intent = arguments[0];
    const auto& intent = command.intent;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const auto& word = arguments[at];
        // An option in last place has no value and falls through to the final branch, which
        // refuses it. A value is taken as it stands, even if it begins with "-", and ++at steps
        // over it.
        const bool hasValue = at + 1 < arguments.size();
        if (word == "--json" &&
            (intent == "repositories" || intent == "worktrees" || intent == "what-needs-me"))
            command.asJson = true;
        else if (word == "--match" && hasValue && (intent == "repositories" || intent == "worktrees"))
            command.match = arguments[++at];
        else if (word == "--list" && intent == "intents")
            command.asJson = false;
        else if (word == "--repository" && hasValue && intent == "start-agent-session")
            command.path = absolute(arguments[++at]);
        else if (word == "--agent" && hasValue && intent == "start-agent-session")
            command.agent = arguments[++at];
        else if (word == "--prompt-file" && hasValue && intent == "start-agent-session")
            command.promptFile = arguments[++at];
        else if (!word.starts_with('-') && !command.path &&
                 (intent == "show-worktree" || intent == "open-pull-requests"))
            command.path = absolute(word);
        else
            return std::nullopt;
    }
    static const std::set<std::string> known{
        "repositories",  "worktrees",          "what-needs-me",      "intents",
        "show-worktree", "open-pull-requests", "start-agent-session"};
    // Tested after the loop because an unknown intent without further words passes through the
    // loop unnoticed.
    if (!known.count(intent))
        return std::nullopt;
    // The caller reads the path of these three intents without testing it, so it must be present
    // here.
    if ((intent == "show-worktree" || intent == "open-pull-requests" || intent == "start-agent-session") &&
        !command.path)
        return std::nullopt;
    // The loop accepts "--list" any number of times, or not at all; this demands it exactly once.
    if (intent == "intents" && (arguments.size() != 2 || arguments[1] != "--list"))
        return std::nullopt;
    return command;
}

void listShortcuts(std::ostream& out) {
    for (const auto& shortcut : corvantaShortcuts) {
        out << shortcut.shortTitle << ": corvanta " << shortcut.command << "\n";
        // The phrases end in a space, so the name follows directly, as in "What needs me in
        // Corvanta". An empty phrase would leave a line with the name alone.
        for (auto phrase : shortcut.phrases)
            if (!phrase.empty())
                out << "  " << phrase << "Corvanta\n";
    }
}

// The prompt is read, never taken from the command line, where other accounts could read it.
std::optional<std::string> readPrompt(const Command& command, std::ostream& err) {
    std::string prompt;
    if (command.promptFile) {
        std::ifstream file(*command.promptFile, std::ios::binary);
        if (!file) {
            err << "Could not read the prompt file " << *command.promptFile << ".\n";
            return std::nullopt;
        }
        prompt.assign(std::istreambuf_iterator<char>(file), {});
    } else {
        // Reads to the end of the input, so at a terminal the command waits until the user closes
        // it.
        prompt.assign(std::istreambuf_iterator<char>(std::cin), {});
    }
    if (prompt.size() > maxPromptBytes) {
        err << "The prompt is larger than 512 KiB.\n";
        return std::nullopt;
    }
    // A prompt of blanks and line breaks counts as empty; any other is passed on untrimmed.
    if (prompt.find_first_not_of(" \t\r\n") == std::string::npos) {
        err << "The prompt is empty.\n";
        return std::nullopt;
    }
    return prompt;
}

// Names come from repositories and branches anyone could have made: a control character in one
// would break the line or move the terminal's cursor, so it is shown escaped.
std::string printable(const std::string& text) {
    std::string out;
    // As unsigned values, the bytes of UTF-8 letters are 0x80 or more and pass unchanged; as
    // negative signed ones they would fall under the test for control characters. The backslash is
    // doubled so that a typed backslash and "n" cannot be taken for an escaped line break.
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            // Room for four characters and the closing null: the byte 0x1b is shown as \x1b.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Fields are separated by tabs with the identifier last. Tabs inside a field are escaped, so a
// script can split the line into two fields for a repository and three for other entities.
std::string plainLine(const std::string& intent, const Json& entity) {
    if (intent == "repositories")
        return printable(json::requireString(entity, "name")) + '\t' +
               printable(json::requireString(entity, "id"));
    return printable(json::requireString(entity, "display")) + '\t' +
           printable(json::requireString(entity, "subtitle")) + '\t' +
           printable(json::requireString(entity, "id"));
}

// `connected` stays true when no reply comes, which tells a request that may have been carried out
// from one that reached nobody. The application is started only in the second case.
struct Exchange {
    bool connected = false;
    std::optional<std::string> reply;
    std::string failure;
};

// Sends the request and waits for the instance's one-line reply.
Exchange ask(const std::string& socketPath, const std::string& request, std::chrono::milliseconds timeout) {
    Exchange exchange;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(2000)) {
        exchange.failure = "Corvanta is not running.";
        return exchange;
    }
    exchange.connected = true;
    socket.write(request.data(), static_cast<qint64>(request.size()));
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    while (!reply.contains('\n')) {
        // The timeout covers the whole reply, not each wait: of 5000 ms with 1200 gone, the next
        // wait gets at most 3800.
        const auto left = timeout.count() - clock.elapsed();
        if (left <= 0) {
            exchange.failure = "Corvanta did not answer in time.";
            return exchange;
        }
        // Bytes that are already buffered are read at once; waiting for new ones could use up the
        // time although the reply is here.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(left))) {
            // The wait also fails when the other side closes after its last bytes, so what has
            // arrived is collected before this counts as a failure.
            reply += socket.readAll();
            if (reply.contains('\n'))
                break;
            exchange.failure = socket.state() == QLocalSocket::ConnectedState
                                   ? "Corvanta did not answer in time."
                                   : "Corvanta closed the connection.";
            return exchange;
        }
        reply += socket.readAll();
    }
    // The reply is what stands before the first line break; anything after it is dropped.
    exchange.reply = reply.left(reply.indexOf('\n')).toStdString();
    return exchange;
}

// Starts the application on its own, as a shortcut that opens it would, and waits until it answers.
Exchange askStartingTheApplication(const IntentSocketFolder& folder, const std::string& request,
                                   std::chrono::milliseconds timeout) {
    // In the home folder, not the command's own: typed in a shell tab, that is the agent's worktree, and
    // every helper the window starts would inherit it.
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}, QDir::homePath()))
        return {false, std::nullopt, "Corvanta could not be started."};
    // The 30 seconds limit how long new tries begin, not how long one takes: a try begun just
    // before the end still has its full timeout for the answer.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        if (folder.existsPrivately()) {
            // Once connected, the outcome is final even without a reply, because sending again
            // could carry out the request twice. A failed connection is tried again after 250 ms,
            // as the window may not be listening yet.
            auto exchange = ask(folder.socketPath(), request, timeout);
            if (exchange.connected)
                return exchange;
        }
        QThread::msleep(250);
    }
    return {false, std::nullopt, "Corvanta did not start in time."};
}

} // namespace

// Tells a command word from an option by its first character. Unknown words count too, and
// runIntentClient then answers them with the usage text.
bool isIntentCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && !arguments[0].empty() && arguments[0][0] != '-';
}

int runIntentClient(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& variables, std::ostream& out, std::ostream& err,
                    std::chrono::milliseconds timeout) {
    auto command = parse(arguments);
    if (!command) {
        err << usage << '\n';
        return 2;
    }
    const auto& intent = command->intent;
    if (intent == "intents") {
        listShortcuts(out);
        return 0;
    }
    Json request{{"intent", intent}};
    if (command->match)
        request["match"] = *command->match;
    if (intent == "show-worktree" || intent == "open-pull-requests")
        request["worktree"] = *command->path;
    // The parser fills the path for just the intents that show or start something, so its presence
    // decides whether the application may be started.
    const bool opensApplication = command->path.has_value();
    if (intent == "start-agent-session") {
        request["repository"] = *command->path;
        if (command->agent)
            request["agent"] = *command->agent;
        // Read and checked before anything is sent, so an unusable prompt does not start the
        // application.
        auto prompt = readPrompt(*command, err);
        if (!prompt)
            return 1;
        request["prompt"] = *prompt;
        timeout = std::max(timeout, startTimeout); // a launch takes its time
    }
    // The first variable that is set and not empty wins. Its token lets the desktop accept that
    // the instance's window comes forward on behalf of this command.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        auto token = variables.find(name);
        if (token != variables.end() && !token->second.empty()) {
            request["activationToken"] = token->second;
            break;
        }
    }
    const std::string line = json::dump(request) + '\n';
    auto folder = IntentSocketFolder::from(variables);
    Exchange exchange;
    try {
        if (folder.existsPrivately())
            exchange = ask(folder.socketPath(), line, timeout);
        else
            exchange.failure = "Corvanta is not running.";
        if (!exchange.connected && opensApplication)
            exchange = askStartingTheApplication(folder, line, timeout);
    } catch (const IntentTransportError& error) {
        err << error.what() << '\n';
        return 1;
    }
    if (!exchange.connected && intent == "what-needs-me") {
        // Without a running window nothing waits for the user; the window is not started for this.
        out << (command->asJson ? "[]" : WhatNeedsMeIntent::nothing) << '\n';
        return 0;
    }
    // Covers both a failed connection and one that gave no reply; `failure` was filled in either
    // case.
    if (!exchange.reply) {
        err << exchange.failure << '\n';
        return 1;
    }
    auto answer = json::tryParse(*exchange.reply);
    if (!answer || !answer->is_object()) {
        err << "Corvanta's answer could not be read.\n";
        return 1;
    }
    try {
        // An error in the answer wins over entities or a dialog that came with it.
        if (auto error = json::optionalString(*answer, "error")) {
            err << printable(*error) << '\n';
            return 1;
        }
        // Without --json, what-needs-me prints the answer's dialog sentence even when entities are
        // present; the two lists print their entities in either form.
        if (json::has(*answer, "entities") && (command->asJson || intent != "what-needs-me")) {
            const Json& entities = json::asArray(json::require(*answer, "entities"), "entities");
            if (command->asJson) {
                out << json::dump(entities) << '\n';
            } else {
                for (const Json& entity : entities)
                    out << plainLine(intent, entity) << '\n';
            }
        } else {
            out << printable(json::requireString(*answer, "dialog")) << '\n';
        }
    } catch (const JsonError&) {
        // Lines printed before an unreadable entity stay in the output; the exit code 1 tells a
        // script that the list is incomplete.
        err << "Corvanta's answer could not be read.\n";
        return 1;
    }
    return 0;
}

} // namespace corvanta
