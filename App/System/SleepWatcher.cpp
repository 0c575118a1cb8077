#include "System/SleepWatcher.h"

namespace corvanta {

SleepWatcher::SleepWatcher(QDBusConnection bus, const PowerInhibitor& inhibitor, QObject* parent)
    : QObject(parent), inhibitor_(inhibitor) {
    if (!bus.isConnected())
        return;
    // Naming the service makes QtDBus match the sender against the name's present owner.
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
    takeDelay();
}

void SleepWatcher::takeDelay() {
    delay_ =
        inhibitor_.take(QStringLiteral("sleep"), QString::fromLatin1(delayReason), QStringLiteral("delay"));
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    if (sleeping) {
        emit willSleep();
        // The handlers have run: the machine may go to sleep now.
        delay_.reset();
        return;
    }
    takeDelay();
    emit didWake();
}

} // namespace corvanta
