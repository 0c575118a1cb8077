#pragma once

// A dbus-daemon of one test alone, on a socket in a private folder, with a notification server and a
// launcher written for the tests that record what reaches them. Make the application object first.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <utility>
#include <vector>

namespace corvanta::testing {

struct ReceivedNotification {
    QString app, title, body;
    bool operator==(const ReceivedNotification&) const = default;
};

class RecordingNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities;
    int questions = 0;
    std::vector<ReceivedNotification> received;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
};

class RecordingLauncher : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<QString, QVariantMap>> updates;

public slots:
    void Update(const QString& entry, const QVariantMap& properties);
};

class PrivateNotificationBus {
public:
    // The server answers `capabilities` when asked what it reads.
    explicit PrivateNotificationBus(const QStringList& capabilities);
    ~PrivateNotificationBus();
    PrivateNotificationBus(const PrivateNotificationBus&) = delete;
    PrivateNotificationBus& operator=(const PrivateNotificationBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return address_; }
    // A connection of the code under test, apart from the peer's own.
    QDBusConnection notifierConnection();

    RecordingNotificationServer server;
    RecordingLauncher launcher;

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString peerName_;
    QString notifierName_;
};

} // namespace corvanta::testing
