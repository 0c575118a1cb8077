#include "CorvantaData/Platform/NetlinkRouteEvents.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanta {

NetlinkRouteEvents::NetlinkRouteEvents() {
    stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    socket_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket_ < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Links too: a cable pulled marks routes "linkdown" without a route notification.
    address.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket_);
        socket_ = -1;
    }
}

NetlinkRouteEvents::~NetlinkRouteEvents() {
    if (socket_ >= 0)
        close(socket_);
    if (stopEvent_ >= 0)
        close(stopEvent_);
}

bool NetlinkRouteEvents::wait() {
    if (socket_ < 0 || stopEvent_ < 0)
        return false;
    for (;;) {
        pollfd watched[2] = {{stopEvent_, POLLIN, 0}, {socket_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (watched[0].revents != 0)
            return false;
        if (watched[1].revents == 0)
            continue;
        // The messages themselves do not matter: the route table is read whole afterwards.
        bool changed = false;
        for (;;) {
            char buffer[8192];
            ssize_t got = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                changed = true;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == ENOBUFS) {
                // Notifications were dropped; the table may have changed in ways not announced.
                changed = true;
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            return false; // the socket broke; watching further would spin
        }
        if (changed)
            return true;
    }
}

void NetlinkRouteEvents::stop() {
    if (stopEvent_ < 0)
        return;
    uint64_t one = 1;
    // The counter only grows, so a stop is never lost; a full counter already means stopped.
    [[maybe_unused]] auto written = write(stopEvent_, &one, sizeof one);
}

} // namespace corvanta
