/*
 * Asks the kernel for a dump of its routes over a netlink socket and looks for a usable default
 * among them. hasDefaultRoute() sends the request and receives block after block, while scanDump()
 * walks the messages of each block and gathers the findings in one DumpScan. The answer counts
 * once the end of the dump was seen; an error or a timeout before that gives absence, not false.
 */
#include "CorvantaData/Platform/RouteTable.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace corvanta::RouteTable {

namespace {

// A destination prefix of length 0 matches every address, which is what makes a route a default.
bool isUsableDefaultRoute(const rtmsg& route) {
    if (route.rtm_family != AF_INET && route.rtm_family != AF_INET6)
        return false;
    // Unreachable and blackhole defaults lead nowhere; a route over a link without carrier stays in
    // the table marked down.
    return route.rtm_dst_len == 0 && route.rtm_type == RTN_UNICAST &&
           (route.rtm_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)) == 0;
}

// Owns the descriptor, so each return of hasDefaultRoute() closes it; a copy would close it twice.
class Socket {
public:
    Socket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Socket() {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

void scanDump(std::string_view messages, uint32_t sequence, DumpScan& scan) {
    const char* data = messages.data();
    size_t left = messages.size();
    while (!scan.done && left >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data, sizeof header);
        // A length below the header's size could keep the walk from advancing, and one beyond the
        // block would read past its end.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > left)
            break;
        // Messages carrying another sequence number belong to some other request and are stepped
        // over.
        if (header.nlmsg_seq == sequence) {
            if (header.nlmsg_type == NLMSG_DONE) {
                scan.done = true;
            } else if (header.nlmsg_type == NLMSG_ERROR) {
                scan.failed = true;
                scan.done = true;
            } else if (header.nlmsg_type == RTM_NEWROUTE && header.nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg))) {
                rtmsg route;
                std::memcpy(&route, data + NLMSG_HDRLEN, sizeof route);
                if (isUsableDefaultRoute(route))
                    scan.defaultRoute = true;
            }
        }
        // Messages start at multiples of 4 bytes: one of length 30 takes a step of 32. The last
        // may lack its padding, so with 30 bytes left the walk stops here instead of letting the
        // unsigned `left` wrap around.
        size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= left)
            break;
        data += step;
        left -= step;
    }
}

std::optional<bool> hasDefaultRoute() {
    Socket socket;
    if (socket.fd() < 0)
        return std::nullopt;
    // The kernel answers a dump at once; the timeout only keeps a broken socket from hanging a caller.
    timeval timeout{5, 0};
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    const uint32_t sequence = 1;
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    // No particular family, so one dump covers IPv4 and IPv6.
    request.route.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(socket.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
        return std::nullopt;

    std::vector<char> buffer(64 * 1024);
    DumpScan scan;
    // A dump may span several blocks. A default route found early does not end the loop, since an
    // error may still follow.
    while (!scan.done) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        ssize_t got = recvfrom(socket.fd(), buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (got < 0 && errno == EINTR)
            continue;
        // A receive that times out ends here too, with -1 and EAGAIN.
        if (got <= 0)
            return std::nullopt;
        if (sender.nl_pid != 0)
            continue; // only the kernel answers dumps
        scanDump(std::string_view(buffer.data(), static_cast<size_t>(got)), sequence, scan);
    }
    if (scan.failed)
        return std::nullopt;
    return scan.defaultRoute;
}

} // namespace corvanta::RouteTable
