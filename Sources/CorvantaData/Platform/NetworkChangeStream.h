#pragma once

#include "CorvantaData/Platform/NetworkPathMonitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace corvanta {

// The reachability changes seen by one network-path monitor (true: online), buffered without bound
// until taken. Ending the stream (cancel() or destruction) cancels its monitor.
class NetworkChangeStream {
public:
    NetworkChangeStream(NetworkChangeStream&&) noexcept = default;
    NetworkChangeStream& operator=(NetworkChangeStream&& other) noexcept;
    ~NetworkChangeStream();

    // The next change, waiting for it; absent once the stream has ended and every change was taken,
    // or when `stop` is requested.
    std::optional<bool> next(std::stop_token stop);
    // The same, giving up after `timeout`.
    std::optional<bool> next(std::chrono::milliseconds timeout);
    // The next change if one is waiting.
    std::optional<bool> tryNext();

    void cancel();

private:
    friend class NetworkMonitor;

    struct Buffer {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::deque<bool> values;
        std::atomic<bool> ended = false;

        void push(bool value);
    };

    NetworkChangeStream(std::shared_ptr<Buffer> buffer, std::unique_ptr<NetworkPathMonitor> monitor);
    std::optional<bool> takeLocked();

    std::shared_ptr<Buffer> buffer_;
    std::unique_ptr<NetworkPathMonitor> monitor_;
};

} // namespace corvanta
