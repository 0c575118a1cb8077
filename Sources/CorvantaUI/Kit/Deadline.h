#pragma once

#include <functional>
#include <memory>

namespace corvanta {

// A pending call at a later moment. Cancelling it before its moment means the call never happens;
// once the moment has passed the call is on its way and happens anyway, cancelled or not, as a task
// whose sleep has already ended goes on. Dropping the handle cancels.
class Deadline {
public:
    virtual ~Deadline() = default;
    virtual void cancel() = 0;
};

// Calls `fire` on the main thread `seconds` from now.
using DeadlineScheduler =
    std::function<std::unique_ptr<Deadline>(double seconds, std::function<void()> fire)>;

// Deadlines on the clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME): a hold of 90
// seconds across a night of sleep has passed at wake.
DeadlineScheduler bootClockDeadlines();

} // namespace corvanta
