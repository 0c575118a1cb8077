/*
 * Feeds a caller's queue with readings of the routing tables, taken on one thread that sleeps in
 * the event source between them. start() launches that thread, and cancel(), which the destructor
 * also runs, wakes it through the source's stop() and joins it. The mutex guards the cancelled
 * flag and the thread handle, so a start() that comes after a cancel() does nothing.
 */
#include "CorvantaData/Platform/NetlinkPathMonitor.h"

#include "CorvantaData/Platform/NetlinkRouteEvents.h"
#include "CorvantaData/Platform/RouteTable.h"

namespace corvanta {

NetlinkPathMonitor::NetlinkPathMonitor(RouteTableReader readRoutes, std::unique_ptr<RouteEventSource> events)
    : readRoutes_(std::move(readRoutes)), events_(std::move(events)) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
    cancel();
}

std::unique_ptr<NetworkPathMonitor> NetlinkPathMonitor::make() {
    return std::make_unique<NetlinkPathMonitor>(RouteTable::hasDefaultRoute,
                                                std::make_unique<NetlinkRouteEvents>());
}

void NetlinkPathMonitor::start(std::shared_ptr<SerialQueue> queue, Handler handler) {
    std::lock_guard lock(mutex_);
    if (cancelled_ || thread_.joinable())
        return;
    thread_ = std::thread([this, queue = std::move(queue), handler = std::move(handler)] {
        auto report = [&] {
            std::optional<bool> satisfied;
            try {
                satisfied = readRoutes_();
            } catch (...) {
                // An unreadable table tells nothing about the path.
            }
            // The queued task owns copies of the handler and the value, so it can run after this
            // monitor is gone.
            if (satisfied)
                queue->async([handler, value = *satisfied] { handler(value); });
        };
        // The event source listens from its construction on, so a change during this first reading
        // still wakes the loop below.
        report();
        while (events_->wait())
            report();
    });
}

void NetlinkPathMonitor::cancel() {
    std::thread finishing;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return;
        cancelled_ = true;
        events_->stop();
        // Moved out so that the join runs without the lock; a second cancel() meanwhile returns at
        // once, without waiting for the thread.
        finishing = std::move(thread_);
    }
    if (finishing.joinable())
        finishing.join();
}

} // namespace corvanta
