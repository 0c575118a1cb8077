#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace corvanta::testing {

// A small HTTP/1.0 server on 127.0.0.1, answering GET requests on the main thread's event loop from a
// table of paths; anything else is a 404. It counts the requests per path (with the query).
class LocalHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray headers = {}; // more header lines, each ending in "\r\n" (a redirect's Location)
    };

    LocalHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (auto* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl root() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }
    void answer(const QByteArray& pathAndQuery, Answer answer) { answers_[pathAndQuery] = std::move(answer); }
    int requests(const QByteArray& pathAndQuery) const { return counts_.value(pathAndQuery); }
    int totalRequests() const {
        int total = 0;
        for (int count : counts_)
            total += count;
        return total;
    }

private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            auto requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            QByteArray target = requestLine.size() >= 2 ? requestLine[1] : QByteArray();
            counts_[target] += 1;
            Answer reply = answers_.value(target, Answer{404, "Not Found"});
            QByteArray response = "HTTP/1.0 " + QByteArray::number(reply.status) + " X\r\n" + reply.headers +
                                  "Content-Length: " + QByteArray::number(reply.body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + reply.body;
            socket->write(response);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer server_;
    QMap<QByteArray, Answer> answers_;
    QMap<QByteArray, int> counts_;
};

} // namespace corvanta::testing
