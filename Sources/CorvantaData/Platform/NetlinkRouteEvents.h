#pragma once

#include "CorvantaData/Platform/RouteEventSource.h"

namespace corvanta {

// Route, address and link notifications of the kernel, over a NETLINK_ROUTE socket subscribed to
// their multicast groups. The subscription starts in the constructor, so nothing that happens
// after construction is missed.
class NetlinkRouteEvents : public RouteEventSource {
public:
    NetlinkRouteEvents();
    ~NetlinkRouteEvents() override;
    NetlinkRouteEvents(const NetlinkRouteEvents&) = delete;
    NetlinkRouteEvents& operator=(const NetlinkRouteEvents&) = delete;

    // False when the socket could not be opened; wait() then returns false at once.
    bool isOpen() const { return socket_ >= 0; }

    bool wait() override;
    void stop() override;

private:
    int socket_ = -1;
    int stopEvent_ = -1;
};

} // namespace corvanta
