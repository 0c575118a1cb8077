#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace corvanta {

// One long-running task of the dashboard model (a reading, an agent watcher): its identity, whether
// it has ended, the callers waiting for its end, and a stop request its own code may look at.
// Handles compare by identity. Main thread only.
class TaskHandle {
public:
    explicit TaskHandle(std::uint64_t id) : id_(id) {}
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;

    std::uint64_t id() const { return id_; }
    bool isFinished() const { return finished_; }

    // Runs `waiter` when the task ends, in the order of the calls; at once when it has ended.
    void whenFinished(std::function<void()> waiter);
    // Marks the end and runs the waiters; a second call does nothing.
    void finish();

    void requestStop() { stop_.request_stop(); }
    std::stop_token stopToken() const { return stop_.get_token(); }

private:
    std::uint64_t id_;
    bool finished_ = false;
    std::vector<std::function<void()>> waiters_;
    std::stop_source stop_;
};

} // namespace corvanta
