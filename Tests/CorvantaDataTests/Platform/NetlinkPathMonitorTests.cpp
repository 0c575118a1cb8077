/*
 * Runs a NetlinkPathMonitor whose route readings and wake-ups come from the test, so that a
 * NetworkMonitor can be followed step by step without touching the machine's routes. A test
 * changes the pretended table and injects an event; the monitor's thread wakes, reads the table
 * again, and the result reaches the stream through the serial queue. Further tests ask the running
 * kernel, stop a real netlink socket, and feed hand-built netlink messages to the dump scanner.
 */
#include "CorvantaData/Platform/NetlinkPathMonitor.h"
#include "CorvantaData/Platform/NetlinkRouteEvents.h"
#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaData/Platform/RouteTable.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>

using namespace corvanta;
using namespace std::chrono_literals;

namespace {

// Route notifications sent by the test. Knows when the monitor is back waiting with nothing pending,
// so that the test can tell that every notification has been read and reported.
struct InjectedEvents {
    // Guards the three fields below. The one condition variable serves both directions: the test
    // wakes the monitor's thread, and that thread tells the test that it waits again.
    std::mutex mutex;
    std::condition_variable changed;
    int pending = 0;
    bool waiting = false;
    bool stopped = false;

    void inject() {
        std::lock_guard lock(mutex);
        ++pending;
        changed.notify_all();
    }

    // Waits until the monitor has handled every injected notification and waits again.
    bool settled() {
        // Both conditions are needed. `pending` drops to 0 before the reading it causes has been
        // made, and `waiting` is still true just after an injection that the monitor has not
        // noticed yet.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return pending == 0 && waiting; });
    }

    class Source : public RouteEventSource {
    public:
        explicit Source(std::shared_ptr<InjectedEvents> events) : events_(std::move(events)) {}
        bool wait() override {
            std::unique_lock lock(events_->mutex);
            events_->waiting = true;
            events_->changed.notify_all();
            events_->changed.wait(lock, [&] { return events_->pending > 0 || events_->stopped; });
            events_->waiting = false;
            // Stopping wins over pending events, and since `stopped` is not reset, later calls
            // return false at once.
            if (events_->stopped)
                return false;
            // One wake-up takes all pending events: three injections made before the monitor wakes
            // cause a single reading.
            events_->pending = 0;
            return true;
        }
        void stop() override {
            std::lock_guard lock(events_->mutex);
            events_->stopped = true;
            events_->changed.notify_all();
        }

    private:
        // Shared with the test, which still looks at `stopped` after the stream and its monitor
        // are gone.
        std::shared_ptr<InjectedEvents> events_;
    };
};

struct InjectedRoutes : ::testing::Test {
    enum class Table { online, offline, unreadable };
    std::atomic<Table> table = Table::offline;
    std::atomic<int> reads = 0;
    std::shared_ptr<InjectedEvents> events = std::make_shared<InjectedEvents>();
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.network-path");
    // Declared last and so destroyed first, because the callbacks running on the monitor's thread
    // use the members above.
    NetworkMonitor monitor{[this] {
                               return std::make_unique<NetlinkPathMonitor>(
                                   [this]() -> std::optional<bool> {
                                       ++reads;
                                       switch (table.load()) {
                                       case Table::online:
                                           return true;
                                       case Table::offline:
                                           return false;
                                       case Table::unreadable:
                                           return std::nullopt;
                                       }
                                       return std::nullopt;
                                   },
                                   std::make_unique<InjectedEvents::Source>(events));
                           },
                           queue};

    void change(Table next) {
        // The table must change before the event goes out. In the other order the monitor could
        // read the old value and get no further event to correct it.
        table = next;
        events->inject();
    }
};

// Each value is awaited before the next change. Two changes in a row could be merged into one
// reading, and the stream would then miss the first.
TEST_F(InjectedRoutes, RouteEventsDriveTheStream) {
    auto stream = monitor.changes();
    EXPECT_EQ(stream.next(30s), false); // the table as found at start
    change(Table::online);
    EXPECT_EQ(stream.next(30s), true);
    change(Table::offline);
    EXPECT_EQ(stream.next(30s), false);
    EXPECT_FALSE(monitor.isOnline());
}

TEST_F(InjectedRoutes, AnUnreadableTableReportsNothing) {
    table = Table::unreadable;
    auto stream = monitor.changes();
    change(Table::unreadable);
    // First the monitor's thread has to finish its readings, then the queue has to deliver what
    // they reported. Only after both does an empty stream prove that nothing was sent.
    ASSERT_TRUE(events->settled());
    queue->drain();
    // One reading at the start and one for the injected event.
    EXPECT_EQ(reads.load(), 2);
    EXPECT_FALSE(stream.tryNext());
    EXPECT_TRUE(monitor.isOnline()); // still unknown

    change(Table::online);
    EXPECT_EQ(stream.next(30s), true);
    // Whether these two events cause one reading or two, the state stays online: an unreadable
    // table leaves it alone and online is no change.
    change(Table::unreadable);
    change(Table::online);
    ASSERT_TRUE(events->settled());
    queue->drain();
    EXPECT_FALSE(stream.tryNext());
}

TEST_F(InjectedRoutes, EndingTheStreamStopsTheMonitorThread) {
    {
        auto stream = monitor.changes();
        EXPECT_EQ(stream.next(30s), false);
    } // joins the monitor's thread: a hang here fails the test by its timeout
    EXPECT_TRUE(events->stopped);
    int readsAtEnd = reads;
    // Nobody waits for this event any more, so the count of readings must stay where it was.
    events->inject();
    queue->drain();
    EXPECT_EQ(reads.load(), readsAtEnd);
    EXPECT_FALSE(monitor.isOnline());
}

// Whether this machine is online does not matter, only that its table can be read and that stream
// and monitor agree.
TEST(NetlinkPathMonitor, ReadsThisMachine) {
    EXPECT_TRUE(RouteTable::hasDefaultRoute().has_value());

    auto queue = std::make_shared<SerialQueue>("test.network-path");
    NetworkMonitor monitor(NetlinkPathMonitor::make, queue);
    auto stream = monitor.changes();
    auto first = stream.next(30s);
    ASSERT_TRUE(first.has_value()); // the first reading always leaves the unknown state
    EXPECT_EQ(monitor.isOnline(), *first);
}

TEST(NetlinkRouteEvents, StopWakesAWaiter) {
    NetlinkRouteEvents events;
    ASSERT_TRUE(events.isOpen());
    std::atomic<bool> woke = false;
    std::thread waiter([&] {
        // Real route changes on the machine may also wake the waiter with true, so it loops until
        // stop() makes wait() return false. The stop may even come before the first wait.
        while (events.wait()) {
        }
        woke = true;
    });
    events.stop();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(events.wait()); // stays stopped
}

// One rtnetlink message: a header followed by `body`.
template <typename Body> std::string message(uint16_t type, uint32_t sequence, const Body& body) {
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    // The length in the header leaves out trailing padding, while the buffer includes it, so that
    // messages can be joined with `+`. An rtmsg of 12 bytes gives 16 + 12 = 28, already a multiple
    // of 4.
    std::string bytes(NLMSG_ALIGN(header.nlmsg_len), '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &body, sizeof body);
    return bytes;
}

// A destination length of 0 matches every address, which makes the route a default route. Sequence
// 7 is the request number that the scan below is given.
std::string route(uint8_t family, uint8_t length, uint8_t type = RTN_UNICAST, uint32_t flags = 0,
                  uint32_t sequence = 7) {
    rtmsg body{};
    body.rtm_family = family;
    body.rtm_dst_len = length;
    body.rtm_type = type;
    body.rtm_flags = flags;
    body.rtm_table = RT_TABLE_MAIN;
    return message(RTM_NEWROUTE, sequence, body);
}

std::string done(uint32_t sequence = 7) {
    return message(NLMSG_DONE, sequence, int32_t{0});
}

TEST(RouteTable, FindsUsableDefaultRoutesInADump) {
    struct Case {
        const char* name;
        std::string messages;
        bool defaultRoute;
        bool done;
        bool failed;
    };
    nlmsgerr error{};
    // The error must not be zero, since netlink uses an NLMSG_ERROR with code 0 as an
    // acknowledgement.
    error.error = -EINVAL;
    const Case cases[] = {
        {"IPv4 default", route(AF_INET, 0) + done(), true, true, false},
        {"IPv6 default", route(AF_INET6, 0) + done(), true, true, false},
        {"only a subnet", route(AF_INET, 24) + route(AF_INET6, 64) + done(), false, true, false},
        {"unreachable default", route(AF_INET6, 0, RTN_UNREACHABLE) + done(), false, true, false},
        {"default over a link without carrier", route(AF_INET, 0, RTN_UNICAST, RTNH_F_LINKDOWN) + done(),
         false, true, false},
        {"another request's answer", route(AF_INET, 0, RTN_UNICAST, 0, 99), false, false, false},
        {"not finished yet", route(AF_INET, 24) + route(AF_INET, 0), true, false, false},
        {"kernel error", message(NLMSG_ERROR, 7, error), false, true, true},
        {"cut short", route(AF_INET, 0).substr(0, 10), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RouteTable::DumpScan scan;
        // Only answers to request 7 count, so the route numbered 99 is passed over. The message
        // cut to 10 bytes is shorter than its 16-byte header and yields nothing.
        RouteTable::scanDump(c.messages, 7, scan);
        EXPECT_EQ(scan.defaultRoute, c.defaultRoute);
        EXPECT_EQ(scan.done, c.done);
        EXPECT_EQ(scan.failed, c.failed);
    }
}

} // namespace
