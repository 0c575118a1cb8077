#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare>, which the date type needs
#include "CorvantaDomain/Kit/Date.h"
#endif

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace corvanta {

// A one-shot timer at a wall-clock moment: an absolute timer descriptor on the kernel's real-time
// clock, watched by the main thread's event loop. Unlike a monotonic timer it fires at its moment
// after a suspend or when the clock is set past it; a moment already past fires on the next turn.
//
// `now` is the clock the moment is read on. The system clock maps onto the kernel's real-time clock
// as it is; a test's clock runs beside it at an offset, measured when the timer is armed and again
// whenever the kernel's clock is set, so a test moves the moment nearer by moving its clock and
// setting the kernel's clock to the time it reads.
class WallClockTimer : public QObject {
    Q_OBJECT
public:
    WallClockTimer(Date fireDate, std::function<Date()> now, std::function<void()> fire,
                   QObject* parent = nullptr);
    ~WallClockTimer() override;
    WallClockTimer(const WallClockTimer&) = delete;
    WallClockTimer& operator=(const WallClockTimer&) = delete;

    Date fireDate() const { return fireDate_; }
    // Neither fired nor invalidated.
    bool isValid() const { return static_cast<bool>(fire_); }
    // Stops the timer for good; the call is never made.
    void invalidate();

private:
    void arm();
    void readable();
    void expired();

    Date fireDate_;
    std::function<Date()> now_;
    std::function<void()> fire_;
    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace corvanta
