#pragma once

#include "System/PowerInhibitor.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>

namespace corvanta {

// Announces the machine's sleep and wake from the login manager's PrepareForSleep signal. A delay
// lock held from the start gives the handlers of `willSleep` their time: it is let go once they have
// run, and taken again after the wake. Only the signal of the login manager itself counts: another
// peer sending the same member is not listened to.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* delayReason = "Noting the running agent sessions before sleep";

    SleepWatcher(QDBusConnection bus, const PowerInhibitor& inhibitor, QObject* parent = nullptr);

    // Whether the delay lock is held now.
    bool holdsDelay() const { return delay_ && delay_->isHeld(); }

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool sleeping);

private:
    void takeDelay();

    const PowerInhibitor& inhibitor_;
    std::shared_ptr<PowerInhibitor::Lock> delay_;
};

} // namespace corvanta
