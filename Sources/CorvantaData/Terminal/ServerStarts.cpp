/*
 * Lets the first caller run the start while later ones wait on a shared future for its result or
 * exception.
 */
#include "CorvantaData/Terminal/ServerStarts.h"

namespace corvanta {

void ServerStarts::join(const std::function<void()>& start) {
    std::promise<void> outcome;
    {
        std::unique_lock lock(mutex_);
        if (running_) {
            auto running = *running_;
            // Waiting with the mutex held would deadlock: the starting thread needs it to clear
            // running_.
            lock.unlock();
            running.get();
            return;
        }
        running_ = outcome.get_future().share();
    }
    std::exception_ptr error;
    try {
        start();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        // Cleared before the outcome is published, so a waiter that retries after a failure begins
        // a new start.
        running_.reset();
    }
    if (error) {
        outcome.set_exception(error);
        std::rethrow_exception(error);
    }
    outcome.set_value();
}

} // namespace corvanta
