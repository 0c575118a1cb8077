/*
 * Turns path reports into a shared reachability state and into streams of its changes. Each call
 * of changes() makes a monitor and a buffer; the monitor's handler updates the state on the queue
 * and pushes to the buffer when the value differs, while isOnline() reads the same state under the
 * same mutex.
 */
#include "CorvantaData/Platform/NetworkMonitor.h"

#include "CorvantaData/Platform/NetlinkPathMonitor.h"

namespace corvanta {

namespace {

std::shared_ptr<SerialQueue> networkPathQueue() {
    static auto queue = std::make_shared<SerialQueue>("corvanta.network-path");
    return queue;
}

} // namespace

NetworkMonitor::NetworkMonitor() : NetworkMonitor(NetlinkPathMonitor::make, networkPathQueue()) {}

NetworkMonitor::NetworkMonitor(NetworkPathMonitorFactory makePathMonitor, std::shared_ptr<SerialQueue> queue)
    : makePathMonitor_(std::move(makePathMonitor)), queue_(std::move(queue)) {}

NetworkMonitor& NetworkMonitor::shared() {
    static NetworkMonitor monitor;
    return monitor;
}

bool NetworkMonitor::isOnline() const {
    std::lock_guard lock(state_->mutex);
    return state_->reachability != Reachability::offline;
}

NetworkChangeStream NetworkMonitor::changes() {
    auto buffer = std::make_shared<NetworkChangeStream::Buffer>();
    auto monitor = makePathMonitor_();
    // The handler holds the state and the buffer by shared pointer and not `this`, since a queued
    // report may run after the stream or this object is gone.
    monitor->start(queue_, [state = state_, buffer](bool satisfied) {
        // A stream that has ended neither yields nor moves the shared state any more.
        if (buffer->ended)
            return;
        auto next = satisfied ? Reachability::online : Reachability::offline;
        Reachability previous;
        {
            std::lock_guard lock(state->mutex);
            previous = state->reachability;
            state->reachability = next;
        }
        // From unknown, the reports true, true, false push true, nothing, false.
        if (previous != next)
            buffer->push(satisfied);
    });
    return NetworkChangeStream(std::move(buffer), std::move(monitor));
}

} // namespace corvanta
