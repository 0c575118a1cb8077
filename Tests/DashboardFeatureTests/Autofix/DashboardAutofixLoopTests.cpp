// The autofix loop carried by the dashboard's own reading passes: a pull request whose required check
// fails, the loop started as the feedback control starts it, the real session service, the real quolt
// server with the agent stand-in in its pane, real git against a bare "GitHub" repository, the gh
// stand-in, and the dashboard's desktop notifier on a private D-Bus bus with a recording server. The
// loop's own facts (deliveries, the leased push, a restart) are told in the session service's tests.

#include "CorvantaDataTests/Feedback/AutofixLoopRig.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "CorvantaUI/Foundation/DBusDesktopNotifier.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"
#include "TestSupport/PrivateNotificationBus.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

namespace fs = std::filesystem;
using testing::AutofixLoopWorld;

const std::string finishedTitle = "Autofix finished";

struct DashboardAutofixLoop : testing::QuoltServerFixture {
    std::unique_ptr<testing::DashboardRig> rig;
    std::unique_ptr<AutofixLoopWorld> world;
    std::unique_ptr<testing::PrivateNotificationBus> bus;
    std::shared_ptr<DBusDesktopNotifier> notifier;
    std::optional<SessionService> service;
    std::unique_ptr<DashboardModel> model;
    std::string first; // the pull request's head when the loop starts
    int markers = 0;
    std::string pane;

    void SetUp() override {
        QuoltServerFixture::SetUp();
        world = std::make_unique<AutofixLoopWorld>(AutofixLoopWorld{root.path() / "world"});
        for (const auto& [name, value] : world->environment(std::getenv("PATH")))
            change(name, value);
        rig = std::make_unique<testing::DashboardRig>(); // the application object and git's sandbox
        rig->defaults->set("requireSignedCommits", false);
        first = testing::AutofixLoopBuilder(*world, rig->sandbox).build();

        bus = std::make_unique<testing::PrivateNotificationBus>(QStringList{"body"});
        ASSERT_FALSE(bus->address().isEmpty());
        service.emplace(world->service(runner, rig->defaults));
        auto environment = rig->environment(*service);
        notifier = std::make_shared<DBusDesktopNotifier>(bus->notifierConnection());
        environment.notifier = notifier;
        model = std::make_unique<DashboardModel>(*service, MetadataStore(world->stateFile),
                                                 GitHubClient(rig->refusing, [] { return true; }),
                                                 LaunchProgress::make(), environment);
        pane = startAgent();
    }
    void TearDown() override {
        model.reset();
        notifier.reset();
        if (service)
            service->feedbackCollector->wait("autofix");
        service.reset();
        bus.reset();
        rig.reset();
        QuoltServerFixture::TearDown();
    }

    // The agent stand-in in its autofix mode in the feature worktree, idle and known to the state.
    std::string startAgent() {
        MetadataStore(world->stateFile).updatePersisting([&](AppMetadata& metadata) {
            metadata.sessionsByWorktree[world->feature] = AutofixLoopWorld::sessionName;
        });
        auto terminal = client();
        terminal.newSession(AutofixLoopWorld::sessionName, world->feature, "claude");
        auto id = terminal.snapshotRows().at(0).paneID;
        EXPECT_EQ(quolt({"agent", "set", id, "idle", "--agent", "claude"}).status, 0);
        return id;
    }

    PullRequestSummary summary() const { return AutofixLoopWorld::summary(first); }

    PullRequestAutomation startLoop() { return world->startLoop(*service, first); }

    // One dashboard reading with panes, then the loop's pass it started.
    void pass() {
        testing::await(model->refresh(std::nullopt, true));
        service->feedbackCollector->wait("autofix");
    }
    // Passes until `done`; while a round is out, the next pass waits for the agent's answer.
    bool passUntil(const std::function<bool()>& done, int limit = 30) {
        for (int count = 0; count < limit; ++count) {
            pass();
            if (done())
                return true;
            if (auto attempt = world->stored().attempt)
                testing::eventually([&] { return fs::exists(world->resultFile(attempt->id)); });
        }
        return false;
    }
    bool finished() const {
        auto record = world->stored();
        return record.loopResult.has_value() && !record.isAutomatic;
    }
    int notices(const std::string& title) {
        // Posts travel the bus in order: once a marker posted now has arrived, every earlier one has.
        const auto marker = "marker " + std::to_string(++markers);
        notifier->post(marker, "");
        EXPECT_TRUE(testing::processEventsUntil([&] {
            return !bus->server.received.empty() && bus->server.received.back().title.toStdString() == marker;
        }));
        int count = 0;
        for (const auto& received : bus->server.received)
            count += received.title.toStdString() == title;
        return count;
    }
    std::string explain() const { return world->explain(); }
};

TEST_F(DashboardAutofixLoop, DashboardPassesCarryTheLoopToItsVerdictAndNotifyItOnce) {
    startLoop();
    ASSERT_TRUE(passUntil([&] { return finished(); })) << explain();

    // One round reached the agent; its fix is what GitHub's branch holds now.
    EXPECT_EQ(world->deliveries().size(), 1u) << explain();
    EXPECT_NE(rig->sandbox.head(world->feature), first);
    EXPECT_EQ(world->tip(rig->sandbox), rig->sandbox.head(world->feature));
    auto record = world->stored();
    EXPECT_EQ(record.loopResult, FeedbackLoopResult::finished) << explain();
    EXPECT_EQ(record.lastResult, "Success: selected feedback is clear");
    // The passes told the feedback views to reload.
    EXPECT_GT(rig->defaults->integer(UtilityTabTarget::pullRequestCacheKey), 0);

    // Two more passes notify nothing again.
    pass();
    pass();
    EXPECT_EQ(notices(finishedTitle), 1);
    EXPECT_EQ(notices("Autofix needs attention"), 0);
    for (const auto& received : bus->server.received) {
        if (received.title.toStdString() == finishedTitle) {
            EXPECT_TRUE(received.body.toStdString().starts_with("app #7\n")) << received.body.toStdString();
        }
    }
}

} // namespace
} // namespace corvanta
