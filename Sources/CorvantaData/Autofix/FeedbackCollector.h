#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanta {

// Runs background work, at most one task per key: a start for a key whose task still runs is
// dropped, neither queued nor a replacement. Each task runs on its own thread; destroying the
// collector waits for every running task, so no task outlives its owner.
class FeedbackCollector {
public:
    FeedbackCollector() = default;
    ~FeedbackCollector();
    FeedbackCollector(const FeedbackCollector&) = delete;
    FeedbackCollector& operator=(const FeedbackCollector&) = delete;

    // Returns at once. Whatever the operation throws is dropped, so its key is always released.
    void start(const std::string& key, std::function<void()> operation);
    bool isRunning(const std::string& key) const;
    // Until the task under `key` has finished; at once when none runs.
    void wait(const std::string& key) const;

private:
    void finish(const std::string& key);
    void joinFinished(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    std::map<std::string, std::thread> tasks_;
    std::vector<std::thread> done_; // threads whose task ended, still to be joined
};

} // namespace corvanta
