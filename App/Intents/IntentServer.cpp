/*
 * Serves the command line over a local socket, with one request and one reply per connection.
 * Connections can arrive once start has claimed the socket path; accept then checks the caller's
 * account and sets a deadline, read gathers bytes up to the first newline, and respond awaits the
 * answer before reply writes it and disconnects. A Connection, kept alive by the socket's read
 * handler, holds the partial request and the flag that prevents a second answer.
 */
#include "Intents/IntentServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanta {

namespace {

// Asks the kernel which user is at the other end and compares it with this process's effective
// user. When the credentials cannot be read, the caller counts as foreign.
bool isOwnAccount(QLocalSocket* socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &size) != 0)
        return false;
    return credentials.uid == geteuid();
}

Json errorReply(const std::string& message) {
    return Json{{"error", message}};
}

} // namespace

IntentServer::IntentServer(IntentSocketFolder folder, Answer answer, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), answer_(std::move(answer)) {}

IntentServer::~IntentServer() {
    if (server_ && server_->isListening())
        server_->close();
}

void IntentServer::start() {
    folder_.makePrivate();
    const auto path = QString::fromStdString(socketPath());
    {
        // A socket that answers belongs to an instance still running: leave it to that one.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            probe.abort();
            throw IntentTransportError("Another Corvanta already answers the command line at " +
                                       socketPath() + ".");
        }
    }
    // A crashed instance leaves its socket file behind, and listening on an existing path fails.
    // The removal must come after the probe: done earlier, it would cut a running instance off
    // from new clients.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path))
        throw IntentTransportError("Could not answer the command line at " + socketPath() + ": " +
                                   server_->errorString().toStdString());
    connect(server_, &QLocalServer::newConnection, this, &IntentServer::accept);
}

void IntentServer::accept() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isOwnAccount(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that never finishes its request is cut off rather than kept open for good.
        auto connection = std::make_shared<Connection>();
        connection->deadline = new QTimer(socket);
        connection->deadline->setSingleShot(true);
        connect(connection->deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        // Started once and not renewed by incoming bytes, so a slow trickle is also cut off, after
        // 5 seconds by default.
        connection->deadline->start(requestTimeout);
        auto onReadable = [this, socket, connection] { read(socket, *connection); };
        connect(socket, &QLocalSocket::readyRead, this, onReadable);
        // Bytes that came before the handler was connected may raise no further signal, so they
        // are read now.
        if (socket->bytesAvailable() > 0)
            onReadable();
    }
}

void IntentServer::read(QLocalSocket* socket, Connection& connection) {
    if (connection.answered) {
        socket->readAll(); // one request per connection; the rest is ignored
        return;
    }
    QByteArray& buffer = connection.request;
    // One byte beyond the limit is let in to leave room for the newline: 1048576 bytes and a
    // newline pass, while 1048577 bytes without one are refused.
    buffer += socket->read(maxRequestBytes + 1 - buffer.size());
    auto end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > maxRequestBytes) {
            connection.answered = true;
            reply(socket, errorReply("The request is larger than 1 MiB."));
        }
        return;
    }
    connection.answered = true;
    connection.deadline->stop();
    auto request = json::tryParse(std::string_view(buffer.constData(), static_cast<std::size_t>(end)));
    if (!request || !request->is_object()) {
        reply(socket, errorReply("The request is not a JSON object."));
        return;
    }
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without it, which leaves the event loop free for other connections.
    respond(socket, std::move(*request));
}

QCoro::Task<> IntentServer::respond(QLocalSocket* socket, Json request) {
    // The server or the connection may go while an answer is awaited: neither is touched after.
    QPointer<IntentServer> self(this);
    QPointer<QLocalSocket> connection(socket);
    Json message;
    try {
        auto answering = answer_(std::move(request));
        message = co_await answering;
    } catch (const std::exception& error) {
        message = errorReply(error.what());
    }
    if (self && connection)
        self->reply(connection, message);
}

void IntentServer::reply(QLocalSocket* socket, const Json& message) {
    auto text = json::dump(message);
    text += '\n';
    socket->write(text.data(), static_cast<qint64>(text.size()));
    socket->disconnectFromServer(); // after the reply is written
}

} // namespace corvanta
