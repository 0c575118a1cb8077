#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

// Gathers changed paths into batches: a batch is due a fixed latency after its first path arrived,
// so a burst of changes is handed on once, however long it lasts.
class ChangeCoalescer {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChangeCoalescer(Clock::duration latency) : latency_(latency) {}

    void add(std::string path, Clock::time_point now);
    // When the current batch is due; absent while it is empty.
    std::optional<Clock::time_point> deadline() const { return deadline_; }
    bool isDue(Clock::time_point now) const { return deadline_ && now >= *deadline_; }
    // The paths of the current batch, each once; the next path starts a new batch.
    std::vector<std::string> take();

private:
    Clock::duration latency_;
    std::set<std::string> paths_;
    std::optional<Clock::time_point> deadline_;
};

} // namespace corvanta
