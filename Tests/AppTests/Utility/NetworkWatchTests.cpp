/*
 * Drives RootView::watchNetwork with network reports sent by hand and checks what they do to the
 * service status and the dashboard. HandPaths supplies the monitor's path source and keeps the
 * queue and handler it is started with; send() feeds a report through them, and the watch turns it
 * into a network state and, when online, a refresh. Effects are awaited with processEventsUntil,
 * since they need the event loop to run.
 */
#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"
#include "Window/RootView.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Network paths whose updates the test sends by hand, on the monitor's queue like real ones.
class HandPaths {
public:
    // The factory and its monitors refer back to this object, so it has to outlive the
    // NetworkMonitor; the test declares it first.
    NetworkPathMonitorFactory factory() {
        return [this] { return std::make_unique<Monitor>(*this); };
    }
    bool started() const { return handler_ != nullptr; }
    // Needs started() to be true: before that there is neither a queue nor a handler to call.
    void send(bool satisfied) {
        queue_->async([this, satisfied] { handler_(satisfied); });
        queue_->drain();
    }

private:
    class Monitor : public NetworkPathMonitor {
    public:
        explicit Monitor(HandPaths& paths) : paths_(paths) {}
        void start(std::shared_ptr<SerialQueue> queue, Handler handler) override {
            paths_.queue_ = std::move(queue);
            paths_.handler_ = std::move(handler);
        }
        void cancel() override {}

    private:
        HandPaths& paths_;
    };

    std::shared_ptr<SerialQueue> queue_;
    NetworkPathMonitor::Handler handler_;
};

TEST(NetworkWatch, OfflineAndBackOnlineReachTheStatusAndOnlyTheReturnRefreshes) {
    DashboardRig rig;
    auto model = rig.model();
    HandPaths paths;
    NetworkMonitor network(paths.factory(), std::make_shared<SerialQueue>("test.network-path"));
    ServiceStatus status(rig.errors,
                         ServiceStatus::Clock{[&] { return rig.clock.current(); }, rig.clock.scheduler()});
    auto paneReads = [&] {
        int count = 0;
        for (const auto& call : rig.gate->calls())
            count += call.readingPanes ? 1 : 0;
        return count;
    };

    std::stop_source stop;
    auto watch = RootView::watchNetwork(network, status, *model, stop.get_token());
    ASSERT_TRUE(processEventsUntil([&] { return paths.started(); }));

    // The first report after launch always comes through: online, and one refresh with a pane read.
    paths.send(true);
    // Waiting for the refresh task to clear as well keeps the first refresh from running into the
    // offline report.
    ASSERT_TRUE(processEventsUntil([&] { return paneReads() == 1 && !model->refreshTask(); }));
    EXPECT_TRUE(status.hasNetwork());

    paths.send(false);
    ASSERT_TRUE(processEventsUntil([&] { return !status.hasNetwork(); }));
    paths.send(true);
    ASSERT_TRUE(processEventsUntil([&] { return status.hasNetwork() && paneReads() == 2; }));
    // Counts calls of either kind, so a refresh without a pane read while offline would make it 3.
    EXPECT_EQ(rig.gate->count(), 2u) << "going offline refreshed nothing";

    // The watch holds references to locals of this test, so it is stopped and awaited before they
    // go.
    stop.request_stop();
    EXPECT_TRUE(processEventsUntil([&] { return watch.isReady(); }));
}

} // namespace
} // namespace corvanta::testing
