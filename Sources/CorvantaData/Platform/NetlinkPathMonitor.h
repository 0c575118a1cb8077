#pragma once

#include "CorvantaData/Platform/NetworkPathMonitor.h"
#include "CorvantaData/Platform/RouteEventSource.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvanta {

// Whether a default route exists now; absent when the routing tables cannot be read.
using RouteTableReader = std::function<std::optional<bool>()>;

// The network path as the routing tables show it: satisfied while a default route exists. A thread
// of its own reads the tables once at start and again after every wake-up of the event source, and
// hands each reading to the queue. A reading that fails reports nothing.
class NetlinkPathMonitor : public NetworkPathMonitor {
public:
    NetlinkPathMonitor(RouteTableReader readRoutes, std::unique_ptr<RouteEventSource> events);
    ~NetlinkPathMonitor() override;
    NetlinkPathMonitor(const NetlinkPathMonitor&) = delete;
    NetlinkPathMonitor& operator=(const NetlinkPathMonitor&) = delete;

    // Over the kernel's routing tables and its rtnetlink notifications.
    static std::unique_ptr<NetworkPathMonitor> make();

    void start(std::shared_ptr<SerialQueue> queue, Handler handler) override;
    void cancel() override;

private:
    RouteTableReader readRoutes_;
    std::unique_ptr<RouteEventSource> events_;
    std::mutex mutex_;
    std::thread thread_;
    bool cancelled_ = false;
};

} // namespace corvanta
