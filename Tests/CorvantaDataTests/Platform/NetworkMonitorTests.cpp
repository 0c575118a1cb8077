/*
 * Checks how NetworkMonitor turns path updates into one shared online state and into streams of
 * changes. Each stream starts a path monitor of its own, here a fake that only records the queue
 * and handler it was given. The test then calls that handler on the queue, drains it, and looks at
 * the stream and the shared state.
 */
#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaData/Processes/OfflineError.h"

#include <gtest/gtest.h>
#include <memory>
#include <stop_token>
#include <thread>

using namespace corvanta;
using namespace std::chrono_literals;

namespace {

// Path monitors whose updates the test sends by hand, on the monitor's queue like real ones.
class FakePaths {
public:
    // Held by both the fake monitor and the list, so a test can still read `cancelled` or call the
    // handler after the stream has destroyed its monitor.
    struct Record {
        std::shared_ptr<SerialQueue> queue;
        NetworkPathMonitor::Handler handler;
        bool cancelled = false;
    };

    // Every call appends a record, so an index follows the order in which the streams were
    // started.
    NetworkPathMonitorFactory factory() {
        return
            [this] { return std::make_unique<Monitor>(records_.emplace_back(std::make_shared<Record>())); };
    }

    // Sends an update from monitor `index` and waits until the queue has handled it.
    void send(size_t index, bool satisfied) {
        auto& record = *records_.at(index);
        ASSERT_FALSE(record.cancelled);
        record.queue->async([&record, satisfied] { record.handler(satisfied); });
        // Without draining, a tryNext() right after send() could run before the handler and find
        // nothing.
        record.queue->drain();
    }

    const Record& record(size_t index) const { return *records_.at(index); }

private:
    class Monitor : public NetworkPathMonitor {
    public:
        explicit Monitor(std::shared_ptr<Record> record) : record_(std::move(record)) {}
        void start(std::shared_ptr<SerialQueue> queue, Handler handler) override {
            record_->queue = std::move(queue);
            record_->handler = std::move(handler);
        }
        void cancel() override { record_->cancelled = true; }

    private:
        std::shared_ptr<Record> record_;
    };

    std::vector<std::shared_ptr<Record>> records_;
};

struct NetworkMonitorTest : ::testing::Test {
    FakePaths paths;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.network-path");
    // Comes after `paths`, whose address the factory keeps, so that the monitor is destroyed
    // first.
    NetworkMonitor monitor{paths.factory(), queue};
};

TEST_F(NetworkMonitorTest, OnlineBeforeAnyStreamRuns) {
    EXPECT_TRUE(monitor.isOnline());
    auto stream = monitor.changes();
    EXPECT_TRUE(monitor.isOnline()); // still unknown: no update yet
    EXPECT_FALSE(stream.tryNext());
}

TEST_F(NetworkMonitorTest, FirstUpdateAlwaysYieldsAndThenOnlyChanges) {
    auto stream = monitor.changes();
    paths.send(0, false);
    // Comparing with false demands a delivered value of false, whereas EXPECT_FALSE on the
    // optional, as below, demands that there is no value at all.
    EXPECT_EQ(stream.tryNext(), false);
    EXPECT_FALSE(monitor.isOnline());

    paths.send(0, false);
    EXPECT_FALSE(stream.tryNext());

    paths.send(0, true);
    paths.send(0, true);
    EXPECT_EQ(stream.tryNext(), true);
    EXPECT_FALSE(stream.tryNext());
    EXPECT_TRUE(monitor.isOnline());
}

TEST_F(NetworkMonitorTest, ChangesWaitInTheBufferUntilTaken) {
    auto stream = monitor.changes();
    // All four updates are sent before the first is taken, so a stream that kept only the latest
    // would fail.
    for (bool satisfied : {true, false, true, false})
        paths.send(0, satisfied);
    for (bool expected : {true, false, true, false})
        EXPECT_EQ(stream.next(10s), expected);
}

TEST_F(NetworkMonitorTest, EndingAStreamCancelsItsMonitorAndKeepsTheState) {
    {
        auto stream = monitor.changes();
        paths.send(0, false);
        EXPECT_FALSE(paths.record(0).cancelled);
    }
    EXPECT_TRUE(paths.record(0).cancelled);
    EXPECT_FALSE(monitor.isOnline());

    // An update that was already on its way when the stream ended changes nothing.
    auto& record = paths.record(0);
    // Calls the handler directly, because send() refuses a cancelled monitor.
    record.queue->async([&record] { record.handler(true); });
    queue->drain();
    EXPECT_FALSE(monitor.isOnline());
}

TEST_F(NetworkMonitorTest, OnlyTheStreamThatChangesTheSharedStateFirstYields) {
    auto first = monitor.changes();
    auto second = monitor.changes();
    // The first update moves the shared state from unknown to offline and belongs to `first`. The
    // second finds it offline already, so `second` gets nothing. Below, the order is reversed.
    paths.send(0, false);
    paths.send(1, false);
    EXPECT_EQ(first.tryNext(), false);
    EXPECT_FALSE(second.tryNext());

    paths.send(1, true);
    paths.send(0, true);
    EXPECT_FALSE(first.tryNext());
    EXPECT_EQ(second.tryNext(), true);
}

TEST_F(NetworkMonitorTest, WaitingEndsWhenStoppedOrCancelled) {
    auto stream = monitor.changes();
    std::stop_source stop;
    // Starts with a value, so that an empty result can only come from next().
    std::optional<bool> stopped = true;
    std::thread waiter([&] { stopped = stream.next(stop.get_token()); });
    stop.request_stop();
    waiter.join();
    EXPECT_FALSE(stopped);

    std::optional<bool> cancelled = true;
    // A default stop token can never be stopped, which leaves cancel() as the only way to end this
    // wait.
    std::thread other([&] { cancelled = stream.next(std::stop_token()); });
    stream.cancel();
    other.join();
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(paths.record(0).cancelled);
}

TEST(OfflineError, NamesTheOperation) {
    OfflineError error("gh pr list");
    EXPECT_EQ(error.operation(), "gh pr list");
    EXPECT_STREQ(error.what(),
                 "gh pr list needs the network, and there is no route to the network right now.");
}

} // namespace
