#include "System/PowerInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace corvanta {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

// What the lock and the pending answer share: the answer may come after the lock was let go.
struct PowerInhibitor::Lock::State {
    bool released = false;
    QDBusUnixFileDescriptor descriptor;
};

PowerInhibitor::Lock::~Lock() {
    state_->released = true;
    state_->descriptor = QDBusUnixFileDescriptor(); // closes our copy: logind sees the lock end
}

bool PowerInhibitor::Lock::isHeld() const {
    return state_->descriptor.isValid();
}

PowerInhibitor::PowerInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}

std::shared_ptr<PowerInhibitor::Lock> PowerInhibitor::take(const QString& what, const QString& why,
                                                           const QString& mode) const {
    auto state = std::make_shared<Lock::State>();
    auto lock = std::make_shared<Lock>(state);
    // A descriptor cannot travel over a connection that does not pass them: no lock is possible.
    if (!bus_.isConnected() || !(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return lock;
    auto call =
        QDBusMessage::createMethodCall(loginService, loginPath, loginManager, QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Corvanta") << why << mode;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, state] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // A refusal or a missing login manager leaves the lock unheld, quietly.
        if (reply.isError() || state->released)
            return;
        state->descriptor = reply.value();
    });
    return lock;
}

} // namespace corvanta
