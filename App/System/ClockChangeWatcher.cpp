/*
 * Turns the cancellation of a real-time timer into a Qt signal. The constructor creates and arms
 * the timer, a socket notifier calls readable() when the descriptor has something to report, and
 * readable() drains it and arms it anew.
 */
#include "System/ClockChangeWatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace corvanta {

ClockChangeWatcher::ClockChangeWatcher(QObject* parent) : QObject(parent) {
    // Non-blocking, so that the loop in readable() ends with EAGAIN instead of hanging the event
    // loop.
    descriptor_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor_ < 0)
        return;
    arm();
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ClockChangeWatcher::readable);
}

ClockChangeWatcher::~ClockChangeWatcher() {
    // The notifier, a child object, outlives this body, so it must stop watching before the
    // descriptor is closed.
    if (notifier_)
        notifier_->setEnabled(false);
    if (descriptor_ >= 0)
        close(descriptor_);
}

void ClockChangeWatcher::arm() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec when{};
    when.it_value.tv_sec = now.tv_sec + 365L * 24 * 3600; // far ahead; should it ever expire, re-armed
    timerfd_settime(descriptor_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

void ClockChangeWatcher::readable() {
    std::uint64_t expirations = 0;
    bool changed = false;
    while (true) {
        auto count = read(descriptor_, &expirations, sizeof expirations);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == ECANCELED) {
            // The clock was set; the cancellation sticks until the timer is armed again.
            changed = true;
            arm();
            continue;
        }
        // A plain expiry is no clock change: the timer is armed for another year and nothing is
        // signalled.
        if (count == static_cast<ssize_t>(sizeof expirations)) {
            arm();
            continue;
        }
        break; // EAGAIN: nothing more to read
    }
    // Several cancellations drained in one pass give one signal.
    if (changed)
        emit clockChanged();
}

} // namespace corvanta
