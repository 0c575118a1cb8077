#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace corvanta {

// One timer descriptor on CLOCK_BOOTTIME, watched by the main thread's event loop. It deletes itself
// once it has fired or has been cancelled before its moment.
class BootClockTimer : public QObject {
    Q_OBJECT
public:
    BootClockTimer(double seconds, std::function<void()> fire);
    ~BootClockTimer() override;

    // True when the moment has passed (the call is then still made); false when it was stopped.
    bool cancel();
    bool hasPassed() const;

private:
    void expired();

    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> fire_;
};

} // namespace corvanta
