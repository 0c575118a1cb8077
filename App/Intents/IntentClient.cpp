#include "Intents/IntentClient.h"

#include "CorvantaDomain/Kit/Json.h"
#include "Intents/IntentSocketFolder.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <cstdio>
#include <optional>

namespace corvanta {

namespace {

constexpr const char* usage = "usage: corvanta repositories|worktrees [--match TEXT] [--json]";

struct Command {
    std::string intent;
    std::optional<std::string> match;
    bool asJson = false;
};

std::optional<Command> parse(const std::vector<std::string>& arguments) {
    if (arguments.empty() || (arguments[0] != "repositories" && arguments[0] != "worktrees"))
        return std::nullopt;
    Command command{arguments[0]};
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        if (arguments[at] == "--json")
            command.asJson = true;
        else if (arguments[at] == "--match" && at + 1 < arguments.size())
            command.match = arguments[++at];
        else
            return std::nullopt;
    }
    return command;
}

// Names come from repositories and branches anyone could have made: a control character in one
// would break the line or move the terminal's cursor, so it is shown escaped.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string plainLine(const std::string& intent, const Json& entity) {
    if (intent == "repositories")
        return printable(json::requireString(entity, "name")) + '\t' +
               printable(json::requireString(entity, "id"));
    return printable(json::requireString(entity, "display")) + '\t' +
           printable(json::requireString(entity, "subtitle")) + '\t' +
           printable(json::requireString(entity, "id"));
}

// The instance's one-line reply, or none when it did not come in time.
std::optional<std::string> ask(const std::string& socketPath, const std::string& request,
                               std::chrono::milliseconds timeout, std::string& failure) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(static_cast<int>(timeout.count()))) {
        failure = "Corvanta is not running.";
        return std::nullopt;
    }
    socket.write(request.data(), static_cast<qint64>(request.size()));
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    while (!reply.contains('\n')) {
        const auto left = timeout.count() - clock.elapsed();
        if (left <= 0) {
            failure = "Corvanta did not answer in time.";
            return std::nullopt;
        }
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(left))) {
            reply += socket.readAll();
            if (reply.contains('\n'))
                break;
            failure = socket.state() == QLocalSocket::ConnectedState ? "Corvanta did not answer in time."
                                                                     : "Corvanta closed the connection.";
            return std::nullopt;
        }
        reply += socket.readAll();
    }
    return reply.left(reply.indexOf('\n')).toStdString();
}

} // namespace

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
    auto folder = IntentSocketFolder::from(variables);
    std::string failure;
    std::optional<std::string> reply;
    try {
        if (!folder.existsPrivately()) {
            err << "Corvanta is not running.\n";
            return 1;
        }
        Json request{{"intent", command->intent}};
        if (command->match)
            request["match"] = *command->match;
        reply = ask(folder.socketPath(), json::dump(request) + '\n', timeout, failure);
    } catch (const IntentTransportError& error) {
        err << error.what() << '\n';
        return 1;
    }
    if (!reply) {
        err << failure << '\n';
        return 1;
    }
    auto answer = json::tryParse(*reply);
    if (!answer || !answer->is_object()) {
        err << "Corvanta's answer could not be read.\n";
        return 1;
    }
    if (auto error = json::optionalString(*answer, "error")) {
        err << printable(*error) << '\n';
        return 1;
    }
    try {
        const Json& entities = json::asArray(json::require(*answer, "entities"), "entities");
        if (command->asJson) {
            out << json::dump(entities) << '\n';
        } else {
            for (const Json& entity : entities)
                out << plainLine(command->intent, entity) << '\n';
        }
    } catch (const JsonError&) {
        err << "Corvanta's answer could not be read.\n";
        return 1;
    }
    return 0;
}

} // namespace corvanta
