/*
 * Plays a small web site for tests inside the test's own process. page(), answer() and redirect()
 * fill a table of answers by path; serve() gathers a request's head, notes it, writes the answer
 * from the table and closes the connection. The sockets report through signals, so requests are
 * answered only while the event loop of the server's thread runs.
 */
#pragma once

#include "TestSupport/TestApplication.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvanta::testing {

// An HTTP server on 127.0.0.1 that answers fixed pages by path and counts the requests for each.
class LocalPageServer : public QObject {
public:
    struct Answer {
        QByteArray status = "200 OK";
        // Whole header lines, each ending in CRLF, since serve() writes Content-Length straight
        // after them.
        QByteArray headers;
        QByteArray body;
    };

    LocalPageServer() {
        // The server's socket needs the application's event loop, so the application comes first.
        testApplication();
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, so servers of parallel tests don't collide;
        // url() reads the port back.
        if (!server_.listen(QHostAddress::LocalHost, 0))
            qFatal("The test's HTTP server could not listen");
    }

    void page(const QByteArray& path, const QByteArray& html) {
        answers_[path] = {"200 OK", "Content-Type: text/html; charset=utf-8\r\n", html};
    }
    void answer(const QByteArray& path, const Answer& answer) { answers_[path] = answer; }
    void redirect(const QByteArray& path, const QByteArray& target) {
        answers_[path] = {"302 Found", "Location: " + target + "\r\n", QByteArray()};
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    int hits(const QByteArray& path) const { return hits_.value(path); }
    // The head of the last request for the path, header lines and all.
    QByteArray lastRequest(const QByteArray& path) const { return requests_.value(path); }

private:
    void serve(QTcpSocket* socket) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A head may arrive in several pieces, so they are kept per socket until the blank
            // line that ends it.
            pending_[socket] += socket->readAll();
            QByteArray received = pending_.value(socket);
            if (!received.contains("\r\n\r\n"))
                return;
            pending_.remove(socket);
            // The second word of the request line, query included: "GET /a?x=1 HTTP/1.1" gives
            // "/a?x=1", which a page set for "/a" does not match.
            QByteArray path = received.split(' ').value(1);
            ++hits_[path];
            requests_[path] = received.left(received.indexOf("\r\n\r\n"));
            // A path nobody set is answered 404, though its request is counted above all the same.
            Answer answer =
                answers_.value(path, Answer{"404 Not Found", "Content-Type: text/plain\r\n", "missing"});
            socket->write("HTTP/1.1 " + answer.status + "\r\n" + answer.headers +
                          "Content-Length: " + QByteArray::number(answer.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + answer.body);
            // Closes only after the written bytes have gone out; the disconnected signal then
            // deletes the socket.
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
    QMap<QByteArray, Answer> answers_;
    QMap<QByteArray, int> hits_;
    QMap<QByteArray, QByteArray> requests_;
    QMap<QTcpSocket*, QByteArray> pending_;
};

} // namespace corvanta::testing
