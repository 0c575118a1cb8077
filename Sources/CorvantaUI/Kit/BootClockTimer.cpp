/*
 * Runs a callback once after a delay counted on the boot clock, which goes on while the system is
 * suspended. A kernel timer descriptor becomes readable at the moment, and the event loop then
 * calls `expired`. Callers of `bootClockDeadlines` hold a handle that cancels on destruction,
 * while the timer object owns itself and goes away through `deleteLater`.
 */
#include "CorvantaUI/Kit/BootClockTimer.h"

#include "CorvantaUI/Kit/Deadline.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace corvanta {

BootClockTimer::BootClockTimer(double seconds, std::function<void()> fire) : fire_(std::move(fire)) {
    descriptor_ = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (descriptor_ < 0) {
        // No boot-clock timer (a kernel without one): the ordinary monotonic timer is next best.
        QTimer::singleShot(static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000)), this,
                           &BootClockTimer::expired);
        return;
    }
    itimerspec spec{};
    // Zero and negative delays become one microsecond, because an all-zero `it_value` would disarm
    // the timer instead of firing it at once.
    double clamped = std::max(seconds, 0.000001);
    spec.it_value.tv_sec = static_cast<time_t>(clamped);
    spec.it_value.tv_nsec = static_cast<long>((clamped - std::floor(clamped)) * 1e9);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    timerfd_settime(descriptor_, 0, &spec, nullptr);
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &BootClockTimer::expired);
}

BootClockTimer::~BootClockTimer() {
    if (descriptor_ >= 0)
        close(descriptor_);
}

bool BootClockTimer::hasPassed() const {
    if (descriptor_ < 0)
        return false;
    itimerspec spec{};
    if (timerfd_gettime(descriptor_, &spec) != 0)
        return false;
    // A one-shot timer that has expired reads as disarmed.
    return spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0;
}

bool BootClockTimer::cancel() {
    if (!fire_)
        return false;
    // The moment has come but the event loop may not have delivered it yet. The callback stays in
    // place and will still run, even if the handle is gone by then.
    if (hasPassed())
        return true;
    fire_ = nullptr;
    if (notifier_)
        notifier_->setEnabled(false);
    deleteLater();
    return false;
}

void BootClockTimer::expired() {
    if (notifier_) {
        // Disabling the notifier and reading the expiry count stop the descriptor from waking the
        // loop again before the deferred deletion.
        notifier_->setEnabled(false);
        std::uint64_t count = 0;
        [[maybe_unused]] auto ignored = read(descriptor_, &count, sizeof count);
    }
    // Emptied before the call, so a `cancel` made from inside the callback finds nothing to do,
    // and the callable lives on in the local while it runs.
    auto fire = std::exchange(fire_, nullptr);
    deleteLater();
    if (fire)
        fire();
}

namespace {

class BootClockDeadline : public Deadline {
public:
    explicit BootClockDeadline(BootClockTimer* timer) : timer_(timer) {}
    ~BootClockDeadline() override { cancel(); }
    void cancel() override {
        if (timer_)
            timer_->cancel();
        timer_ = nullptr;
    }

private:
    // Becomes null when the timer deletes itself, so a handle that outlives its timer can still be
    // cancelled.
    QPointer<BootClockTimer> timer_;
};

} // namespace

DeadlineScheduler bootClockDeadlines() {
    return [](double seconds, std::function<void()> fire) -> std::unique_ptr<Deadline> {
        return std::make_unique<BootClockDeadline>(new BootClockTimer(seconds, std::move(fire)));
    };
}

} // namespace corvanta
