/*
 * Runs a private message bus with a recording login manager on it, so that sleep locks and sleep
 * signals can be tested without the machine's own. Each granted lock is a pipe: the caller gets
 * the writing end, the manager keeps the reading end and learns from its hang-up that the lock was
 * released. The constructor brings up the daemon, then the manager's connection, which
 * prepareForSleep() later looks up by name.
 */
#include "TestSupport/PrivateSystemBus.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace corvanta::testing {

namespace {

const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginInterface = QStringLiteral("org.freedesktop.login1.Manager");

QDBusMessage prepareForSleepSignal(bool sleeping) {
    auto signal = QDBusMessage::createSignal(loginPath, loginInterface, QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    return signal;
}

} // namespace

bool InhibitRequest::isOpen() const {
    pollfd watched{readEnd, POLLIN, 0};
    // Nothing is ever written here by the manager, so poll reports 0 while a writing end is open
    // and 1 on hang-up. The check of readEnd matters because poll skips a negative descriptor and
    // would also return 0.
    return readEnd >= 0 && poll(&watched, 1, 0) == 0;
}

RecordingLoginManager::~RecordingLoginManager() {
    // The manager owns the reading ends; copies of a request share the number without owning it.
    for (const auto& request : requests)
        if (request.readEnd >= 0)
            close(request.readEnd);
}

int RecordingLoginManager::openLocks(const QString& what, const QString& mode) const {
    int count = 0;
    for (const auto& request : requests)
        if (request.what == what && request.mode == mode && request.isOpen())
            ++count;
    return count;
}

QDBusUnixFileDescriptor RecordingLoginManager::Inhibit(const QString& what, const QString& who,
                                                       const QString& why, const QString& mode) {
    if (refuses) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
        // Recorded with no descriptor, so a test sees that the lock was asked for while
        // openLocks() does not count it.
        requests.push_back({what, who, why, mode, -1});
        return {};
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        return {};
    }
    requests.push_back({what, who, why, mode, ends[0]});
    QDBusUnixFileDescriptor given(ends[1]); // a copy travels with the answer
    // The wrapper holds a duplicate, so this original must go, or the pipe would never hang up
    // after the caller's release.
    close(ends[1]);
    return given;
}

PrivateSystemBus::PrivateSystemBus() {
    static int serial = 0;
    ++serial;
    loginName_ = QStringLiteral("login-peer-%1").arg(serial);
    impostorName_ = QStringLiteral("login-impostor-%1").arg(serial);
    if (!folder_.isValid())
        return;
    // The daemon picks a socket name in the folder, so the real address is known only from what it
    // prints.
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                  "--address=unix:dir=" + folder_.path()});
    QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!daemon_.canReadLine() && daemon_.state() != QProcess::NotRunning && !deadline.hasExpired())
        daemon_.waitForReadyRead(50);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty())
        return;
    auto peer = QDBusConnection::connectToBus(address_, loginName_);
    peer.registerService(QStringLiteral("org.freedesktop.login1"));
    peer.registerObject(loginPath, &login, QDBusConnection::ExportAllSlots);
}

PrivateSystemBus::~PrivateSystemBus() {
    QDBusConnection::disconnectFromBus(impostorName_);
    QDBusConnection::disconnectFromBus(loginName_);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

void PrivateSystemBus::prepareForSleep(bool sleeping) {
    QDBusConnection(loginName_).send(prepareForSleepSignal(sleeping));
}

void PrivateSystemBus::impostorPrepareForSleep(bool sleeping) {
    // Path, interface and member match the real signal; only the sending connection differs, and
    // it does not own the login manager's name.
    QDBusConnection::connectToBus(address_, impostorName_).send(prepareForSleepSignal(sleeping));
}

} // namespace corvanta::testing
