/*
 * Passes events from a producer to a consumer through a mutex-guarded queue that both can hold by
 * shared pointer. push() and end() change the queue and wake waiters, while the next() overloads
 * and tryNext() take from its front through takeLocked(). Events queued before the end are still
 * delivered, so the stream counts as finished only once the queue is drained.
 */
#include "CorvantaData/Terminal/QuoltTerminalStream.h"

namespace corvanta {

void QuoltTerminalStream::Buffer::push(QuoltTerminalEvent event) {
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    ready.notify_all();
}

void QuoltTerminalStream::Buffer::end() {
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    ready.notify_all();
}

QuoltTerminalStream::QuoltTerminalStream(std::shared_ptr<Buffer> buffer) : buffer_(std::move(buffer)) {}

QuoltTerminalStream& QuoltTerminalStream::operator=(QuoltTerminalStream&& other) noexcept {
    if (this != &other) {
        // The replaced buffer is cancelled before it is dropped, so its reader is told to stop
        // instead of filling a queue that this stream no longer takes from.
        cancel();
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

QuoltTerminalStream::~QuoltTerminalStream() {
    cancel();
}

// The caller must hold the buffer's mutex and have checked that buffer_ is not null.
std::optional<QuoltTerminalEvent> QuoltTerminalStream::takeLocked() {
    if (buffer_->events.empty())
        return std::nullopt;
    auto event = std::move(buffer_->events.front());
    buffer_->events.pop_front();
    return event;
}

std::optional<QuoltTerminalEvent> QuoltTerminalStream::next(std::stop_token stop) {
    // A moved-from stream has no buffer and behaves as one that has ended.
    if (!buffer_)
        return std::nullopt;
    std::unique_lock lock(buffer_->mutex);
    // A stop request also ends the wait, but an event already queued is still returned, because
    // takeLocked() looks only at the queue.
    buffer_->ready.wait(lock, stop, [&] { return !buffer_->events.empty() || buffer_->ended; });
    return takeLocked();
}

std::optional<QuoltTerminalEvent> QuoltTerminalStream::next(std::chrono::milliseconds timeout) {
    if (!buffer_)
        return std::nullopt;
    std::unique_lock lock(buffer_->mutex);
    buffer_->ready.wait_for(lock, timeout, [&] { return !buffer_->events.empty() || buffer_->ended; });
    return takeLocked();
}

std::optional<QuoltTerminalEvent> QuoltTerminalStream::tryNext() {
    if (!buffer_)
        return std::nullopt;
    std::lock_guard lock(buffer_->mutex);
    return takeLocked();
}

bool QuoltTerminalStream::finished() const {
    if (!buffer_)
        return true;
    std::lock_guard lock(buffer_->mutex);
    return buffer_->ended && buffer_->events.empty();
}

void QuoltTerminalStream::cancel() {
    if (!buffer_)
        return;
    // The exchange lets one call through, so onCancel runs at most once even when cancel() is
    // followed by destruction.
    if (buffer_->cancelled.exchange(true))
        return;
    // Waiters are released first, and onCancel then runs without the mutex held, so it may itself
    // use the buffer.
    buffer_->end();
    if (buffer_->onCancel)
        buffer_->onCancel();
}

} // namespace corvanta
