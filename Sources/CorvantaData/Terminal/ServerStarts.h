#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <optional>

namespace corvanta {

// One server start at a time for every copy of the terminal client: a caller that comes while a
// start runs waits for that one and shares its outcome (or its error) instead of starting a second
// server. The lock is held only to look at or replace the start in progress, never while it runs.
class ServerStarts {
public:
    void join(const std::function<void()>& start);

private:
    std::mutex mutex_;
    std::optional<std::shared_future<void>> running_;
};

} // namespace corvanta
