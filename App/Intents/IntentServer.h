#pragma once

#include "Intents/IntentSocketFolder.h"

#ifndef Q_MOC_RUN
#include "CorvantaDomain/Json/Json.h"

#include <qcoro/qcorotask.h>
#endif

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace corvanta {

// A request the instance understood but cannot answer; the message goes back to the caller.
struct IntentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The running instance's end of the command line: a user-only local socket in a private folder.
// Each connection carries one JSON request on one line and gets one JSON reply on one line, either
// the answer or {"error": message}. Only processes of this account are answered. Main thread.
class IntentServer : public QObject {
    Q_OBJECT
public:
    // Answers one request object, on the main thread; throws IntentError (or any exception) for an
    // error reply. An answer may take long (a launch): other connections are served meanwhile.
    using Answer = std::function<QCoro::Task<Json>(Json request)>;

    static constexpr qint64 maxRequestBytes = 1 << 20;

    IntentServer(IntentSocketFolder folder, Answer answer, QObject* parent = nullptr);
    ~IntentServer() override;

    // Starts listening. Throws IntentTransportError when the folder is not private, another
    // instance already answers there, or the socket cannot be made.
    void start();
    std::string socketPath() const { return folder_.socketPath(); }

    // How long a connection may take to send its request (the answer may take longer).
    std::chrono::milliseconds requestTimeout{5000};

private:
    void accept();
    struct Connection {
        QByteArray request;
        bool answered = false;
        QTimer* deadline = nullptr;
    };
    void read(QLocalSocket* socket, Connection& connection);
    QCoro::Task<> respond(QLocalSocket* socket, Json request);
    void reply(QLocalSocket* socket, const Json& message);

    IntentSocketFolder folder_;
    Answer answer_;
    QLocalServer* server_ = nullptr;
};

} // namespace corvanta
