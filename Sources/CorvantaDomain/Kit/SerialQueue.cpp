/*
 * Callers push work under the mutex and signal the worker, which pops one item at a time and runs
 * it with the mutex released, so running work may itself submit more.
 */
#include "CorvantaDomain/Kit/SerialQueue.h"

#include <cassert>
#include <future>

namespace corvanta {

// worker_ is declared last, so the mutex, condition and deque that run() uses exist before the
// thread starts.
SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), worker_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable())
        worker_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    assert(std::this_thread::get_id() != worker_.get_id() && "sync on a serial queue from its own worker");
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because finished.get() blocks until the work has run; it also
    // rethrows the work's exception here.
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SerialQueue::drain() {
    sync([] {});
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            // Stopping alone does not end the loop: items still queued are run first.
            if (work_.empty())
                return; // stopping, and nothing left to run
            next = std::move(work_.front());
            work_.pop_front();
        }
        try {
            next();
        } catch (...) {
            // Work handed to a queue has no one to report to; it must not end the worker.
        }
    }
}

} // namespace corvanta
