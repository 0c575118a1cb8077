#pragma once

#include "CorvantaDomain/Terminal/QuoltTerminalEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace corvanta {

// The events of one attached pane, in line order, buffered without bound until taken. The stream
// ends when the attach process's output ends; ending it from this side (cancel() or destruction)
// stops the reading of that output.
class QuoltTerminalStream {
public:
    QuoltTerminalStream(QuoltTerminalStream&&) noexcept = default;
    QuoltTerminalStream& operator=(QuoltTerminalStream&& other) noexcept;
    ~QuoltTerminalStream();

    // The next event, waiting for it; none once the stream has ended and every event was taken, or
    // when `stop` is requested.
    std::optional<QuoltTerminalEvent> next(std::stop_token stop = {});
    // The same, giving up after `timeout`.
    std::optional<QuoltTerminalEvent> next(std::chrono::milliseconds timeout);
    // The next event if one is waiting.
    std::optional<QuoltTerminalEvent> tryNext();
    // True once the output ended (or the stream was cancelled) and every event was taken.
    bool finished() const;

    void cancel();

    // What the channel's reader and the stream share.
    struct Buffer {
        mutable std::mutex mutex;
        std::condition_variable_any ready;
        std::deque<QuoltTerminalEvent> events;
        bool ended = false;
        std::atomic<bool> cancelled = false;
        // Tells the reader to stop reading; set before the stream is handed out.
        std::function<void()> onCancel;

        void push(QuoltTerminalEvent event);
        void end();
    };

    explicit QuoltTerminalStream(std::shared_ptr<Buffer> buffer);

private:
    std::optional<QuoltTerminalEvent> takeLocked();

    std::shared_ptr<Buffer> buffer_;
};

} // namespace corvanta
