#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace corvanta {

// The doorbell of a folder watcher: a change rings it from any thread, and its one waiter returns
// at the ring or at its timeout, whichever comes first. A ring that finds nobody waiting is kept
// for the next wait, which then returns at once.
class DirectoryWake {
public:
    void ring();
    // True when a ring ended the wait; false at the timeout or when `stop` is requested.
    bool wait(std::chrono::milliseconds timeout, std::stop_token stop = {});

private:
    std::mutex mutex_;
    std::condition_variable_any rung_;
    bool waiting_ = false;
    bool pending_ = false;
    std::uint64_t generation_ = 0; // raised each time a waiter is released
};

} // namespace corvanta
