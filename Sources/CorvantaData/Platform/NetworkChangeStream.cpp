/*
 * Passes values from push(), called by the producer, to the next() overloads and tryNext() through
 * a shared queue guarded by its own mutex. cancel() marks the buffer as ended and wakes the
 * waiters, but leaves queued values in place, so they still come out in order before absence is
 * returned. A moved-from stream has no buffer; its methods then return at once.
 */
#include "CorvantaData/Platform/NetworkChangeStream.h"

namespace corvanta {

void NetworkChangeStream::Buffer::push(bool value) {
    {
        std::lock_guard lock(mutex);
        values.push_back(value);
    }
    ready.notify_all();
}

NetworkChangeStream::NetworkChangeStream(std::shared_ptr<Buffer> buffer,
                                         std::unique_ptr<NetworkPathMonitor> monitor)
    : buffer_(std::move(buffer)), monitor_(std::move(monitor)) {}

NetworkChangeStream& NetworkChangeStream::operator=(NetworkChangeStream&& other) noexcept {
    if (this != &other) {
        // The stream being replaced must end first, while its buffer is still here to wake its
        // waiters.
        cancel();
        buffer_ = std::move(other.buffer_);
        monitor_ = std::move(other.monitor_);
    }
    return *this;
}

NetworkChangeStream::~NetworkChangeStream() {
    cancel();
}

void NetworkChangeStream::cancel() {
    if (!buffer_)
        return;
    {
        // Set under the mutex: otherwise a waiter that had just checked the flag could fall asleep
        // after the notification and miss it.
        std::lock_guard lock(buffer_->mutex);
        buffer_->ended = true;
    }
    buffer_->ready.notify_all();
    if (monitor_)
        monitor_->cancel();
}

// The caller holds the buffer's mutex.
std::optional<bool> NetworkChangeStream::takeLocked() {
    if (buffer_->values.empty())
        return std::nullopt;
    bool value = buffer_->values.front();
    buffer_->values.pop_front();
    return value;
}

std::optional<bool> NetworkChangeStream::next(std::stop_token stop) {
    if (!buffer_)
        return std::nullopt;
    std::unique_lock lock(buffer_->mutex);
    buffer_->ready.wait(lock, stop, [&] { return !buffer_->values.empty() || buffer_->ended; });
    // A stop request ends the waiting, not the delivery: a value already queued is still returned.
    return takeLocked();
}

std::optional<bool> NetworkChangeStream::next(std::chrono::milliseconds timeout) {
    if (!buffer_)
        return std::nullopt;
    std::unique_lock lock(buffer_->mutex);
    buffer_->ready.wait_for(lock, timeout, [&] { return !buffer_->values.empty() || buffer_->ended; });
    return takeLocked();
}

std::optional<bool> NetworkChangeStream::tryNext() {
    if (!buffer_)
        return std::nullopt;
    std::lock_guard lock(buffer_->mutex);
    return takeLocked();
}

} // namespace corvanta
