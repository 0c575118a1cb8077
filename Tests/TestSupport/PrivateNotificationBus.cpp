#include "TestSupport/PrivateNotificationBus.h"

#include <QDeadlineTimer>
#include <chrono>

namespace corvanta::testing {

QStringList RecordingNotificationServer::GetCapabilities() {
    ++questions;
    return capabilities;
}

uint RecordingNotificationServer::Notify(const QString& app, uint, const QString&, const QString& summary,
                                         const QString& body, const QStringList&, const QVariantMap&, int) {
    received.push_back({app, summary, body});
    // Ids count up from 1. The id to replace is ignored, so a replacement is recorded as a further
    // entry with a new id.
    return static_cast<uint>(received.size());
}

void RecordingLauncher::Update(const QString& entry, const QVariantMap& properties) {
    updates.emplace_back(entry, properties);
}

PrivateNotificationBus::PrivateNotificationBus(const QStringList& capabilities) {
    // Connection names are process-wide: each bus gets its own.
    static int serial = 0;
    ++serial;
    peerName_ = QStringLiteral("notification-peer-%1").arg(serial);
    notifierName_ = QStringLiteral("notification-notifier-%1").arg(serial);
    server.capabilities = capabilities;
    if (!folder_.isValid())
        return;
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                  "--address=unix:dir=" + folder_.path()});
    // Waits for the address line without an event loop, and gives up early if the daemon ends.
    QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!daemon_.canReadLine() && daemon_.state() != QProcess::NotRunning && !deadline.hasExpired())
        daemon_.waitForReadyRead(50);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty())
        return;
    auto peer = QDBusConnection::connectToBus(address_, peerName_);
    peer.registerService("org.freedesktop.Notifications");
    peer.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots);
    // The empty service name accepts the signal from whichever peer sends it.
    peer.connect(QString(), "/com/canonical/unity/launcherentry/corvanta",
                 "com.canonical.Unity.LauncherEntry", "Update", &launcher,
                 SLOT(Update(QString, QVariantMap)));
}

PrivateNotificationBus::~PrivateNotificationBus() {
    QDBusConnection::disconnectFromBus(notifierName_);
    QDBusConnection::disconnectFromBus(peerName_);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

QDBusConnection PrivateNotificationBus::notifierConnection() {
    // Qt keeps connections by name, so a second call returns the same connection.
    return QDBusConnection::connectToBus(address_, notifierName_);
}

} // namespace corvanta::testing
