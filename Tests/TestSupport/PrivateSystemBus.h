#pragma once

// A dbus-daemon of one test alone standing in for the system bus, with a login manager written for
// the tests that records each lock asked of it and can tell whether its descriptor is still open.
// Make the application object first.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

namespace corvanta::testing {

struct InhibitRequest {
    QString what, who, why, mode;
    int readEnd = -1; // our end of the lock: it hangs up once every copy of the other end is closed

    bool isOpen() const;
};

class RecordingLoginManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~RecordingLoginManager() override;

    // Answers every request with an error, as a login manager that refuses does.
    bool refuses = false;
    std::vector<InhibitRequest> requests;

    // The requests of this kind and mode whose lock is still held.
    int openLocks(const QString& what, const QString& mode) const;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);
};

class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return address_; }

    // Sent by the login manager's own connection.
    void prepareForSleep(bool sleeping);
    // The same signal from another peer of the bus.
    void impostorPrepareForSleep(bool sleeping);

    RecordingLoginManager login;

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString loginName_;
    QString impostorName_;
};

} // namespace corvanta::testing
