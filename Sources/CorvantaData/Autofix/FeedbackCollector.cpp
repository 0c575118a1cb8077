#include "CorvantaData/Autofix/FeedbackCollector.h"

namespace corvanta {

FeedbackCollector::~FeedbackCollector() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return tasks_.empty(); });
    joinFinished(lock);
}

void FeedbackCollector::start(const std::string& key, std::function<void()> operation) {
    std::unique_lock lock(mutex_);
    joinFinished(lock);
    if (tasks_.contains(key))
        return;
    // Recorded before the thread can reach its end: the end takes the same lock.
    tasks_[key] = std::thread([this, key, operation = std::move(operation)] {
        try {
            operation();
        } catch (...) {
        }
        finish(key);
    });
}

void FeedbackCollector::finish(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(key);
    if (found != tasks_.end()) {
        done_.push_back(std::move(found->second));
        tasks_.erase(found);
    }
    finished_.notify_all();
}

void FeedbackCollector::joinFinished(std::unique_lock<std::mutex>& lock) {
    auto done = std::move(done_);
    done_.clear();
    lock.unlock();
    for (auto& thread : done) {
        // A task holding the last owner of its collector ends up here on its own thread, which
        // cannot join itself; it has finished its work and only unwinds from now on.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    lock.lock();
}

bool FeedbackCollector::isRunning(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return tasks_.contains(key);
}

void FeedbackCollector::wait(const std::string& key) const {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return !tasks_.contains(key); });
}

} // namespace corvanta
