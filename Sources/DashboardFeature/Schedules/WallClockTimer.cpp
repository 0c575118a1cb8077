#include "DashboardFeature/Schedules/WallClockTimer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace corvanta {

namespace {

double realTimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// An absolute expiry never earlier than `seconds`. A zero expiry would disarm the descriptor, so a
// moment at or before 1970 becomes the earliest one that arms it; a moment beyond any real date (a
// hostile state document) is held back to one that still fits the kernel's field.
timespec expiry(double seconds) {
    seconds = std::isnan(seconds) ? 1e13 : std::clamp(seconds, 1e-9, 1e13);
    timespec value{};
    value.tv_sec = static_cast<time_t>(std::floor(seconds));
    value.tv_nsec = static_cast<long>(std::ceil((seconds - std::floor(seconds)) * 1e9));
    if (value.tv_nsec >= 1'000'000'000) {
        ++value.tv_sec;
        value.tv_nsec = 0;
    }
    if (value.tv_sec == 0 && value.tv_nsec == 0)
        value.tv_nsec = 1;
    return value;
}

} // namespace

WallClockTimer::WallClockTimer(Date fireDate, std::function<Date()> now, std::function<void()> fire,
                               QObject* parent)
    : QObject(parent), fireDate_(fireDate), now_(std::move(now)), fire_(std::move(fire)) {
    descriptor_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor_ < 0) {
        // No timer descriptor: a monotonic timer is the next best, late after a suspend.
        auto reading = now_ ? now_() : Date::fromSeconds(realTimeSeconds());
        double seconds = std::clamp(fireDate_.secondsSince(reading), 0.0, 2'000'000.0);
        QTimer::singleShot(static_cast<int>(std::ceil(seconds * 1000)), this, &WallClockTimer::expired);
        return;
    }
    arm();
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WallClockTimer::readable);
}

WallClockTimer::~WallClockTimer() {
    if (notifier_)
        notifier_->setEnabled(false);
    if (descriptor_ >= 0)
        close(descriptor_);
}

void WallClockTimer::arm() {
    // The clock is read before the kernel's, so the moment is never placed early on the kernel's.
    double target = fireDate_.secondsSince1970;
    if (now_) {
        auto reading = now_();
        target += realTimeSeconds() - reading.secondsSince1970;
    }
    itimerspec when{};
    when.it_value = expiry(target);
    // Cancelled on every setting of the clock, so the offset of a test's clock is measured again.
    timerfd_settime(descriptor_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

void WallClockTimer::invalidate() {
    fire_ = nullptr;
    if (notifier_)
        notifier_->setEnabled(false);
    if (descriptor_ >= 0) {
        itimerspec off{};
        timerfd_settime(descriptor_, 0, &off, nullptr);
    }
}

void WallClockTimer::readable() {
    std::uint64_t expirations = 0;
    while (fire_) {
        auto count = read(descriptor_, &expirations, sizeof expirations);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == ECANCELED) {
            // The clock was set: the kernel keeps the moment, but the cancellation sticks until armed.
            arm();
            continue;
        }
        if (count == static_cast<ssize_t>(sizeof expirations)) {
            expired();
            return;
        }
        return; // EAGAIN: woken for nothing
    }
}

void WallClockTimer::expired() {
    auto fire = std::exchange(fire_, nullptr);
    if (notifier_)
        notifier_->setEnabled(false);
    if (fire)
        fire();
}

} // namespace corvanta
