/*
 * Passes a ring to one waiting thread under a mutex; a raised generation number tells the waiter a
 * real ring from a spurious wakeup.
 */
#include "CorvantaData/Agents/DirectoryWake.h"

namespace corvanta {

void DirectoryWake::ring() {
    {
        std::lock_guard lock(mutex_);
        if (!waiting_) {
            pending_ = true;
            return;
        }
        // Cleared here rather than by the woken waiter, so a second ring before it runs becomes
        // pending.
        waiting_ = false;
        ++generation_;
    }
    rung_.notify_all();
}

bool DirectoryWake::wait(std::chrono::milliseconds timeout, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (pending_) {
        pending_ = false;
        return true;
    }
    waiting_ = true;
    auto generation = generation_;
    bool rung = rung_.wait_for(lock, stop, timeout, [&] { return generation_ != generation; });
    if (!rung && generation_ == generation && waiting_) {
        // Expired: a later ring is kept for the next wait.
        waiting_ = false;
        ++generation_;
    }
    return rung;
}

} // namespace corvanta
