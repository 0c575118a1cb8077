// The main window with the machine's events: locks against sleep over a private system bus, start-up
// without any system bus, and the settings window's close-browser request.

#include "AppTests/Support/AppRig.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Browser/BrowserPanes.h"
#include "System/WindowSystemEvents.h"
#include "TestSupport/PrivateSystemBus.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Runs the real application over the rig's environment. It is built by open() and not in a SetUp,
// because a test must put its bus address into the environment first. The rig is declared before
// the application and so outlives it.
class SystemEventsWindowTest : public ::testing::Test {
protected:
    // Closes the window, then waits for its tasks and the hook installation before destroying the
    // application. A test that stopped before open() has nothing to close. A private bus is a
    // local of the test body, so it is already gone when this runs.
    void TearDown() override {
        if (app) {
            app->mainWindow().close();
            ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
            app->dependencies().hookInstallation().waitForFinished();
            app.reset();
        }
    }
    // A failed ASSERT in here leaves only this function: the test body that called it goes on.
    void open() {
        app = std::make_unique<CorvantaApp>(rig.environment);
        app->mainWindow().show();
        ASSERT_TRUE(processEventsUntil([&] { return app->dependencies().dashboard->hasLoaded(); }));
    }
    RootView& view() { return app->mainWindow().rootView(); }

    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
};

TEST_F(SystemEventsWindowTest, AShellTabOrARunningSessionHoldsOneIdleLock) {
    PrivateSystemBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    rig.environment.variables["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address().toStdString();
    open();
    // Counts the locks open now, so it falls back to 0 on release, unlike the list of requests
    // used further down.
    auto idleLocks = [&] { return bus.login.openLocks("idle", "block"); };
    ASSERT_TRUE(processEventsUntil([&] { return bus.login.openLocks("sleep", "delay") == 1; }));
    EXPECT_EQ(idleLocks(), 0);

    auto shell = view().shells.open("/w/rocket/one");
    // The shells are changed directly, so the test itself reports the change, here and after the
    // close.
    view().liveWorkChanged();
    ASSERT_TRUE(processEventsUntil([&] { return idleLocks() == 1; }));
    view().shells.close(shell);
    view().liveWorkChanged();
    ASSERT_TRUE(processEventsUntil([&] { return idleLocks() == 0; }));

    WorktreeItem running;
    running.worktree = Worktree{"rocket", "/r/rocket", "one", "/w/rocket/one", false};
    running.session = AgentSession{"corvanta--rocket--one--claude", AgentKind::claudeCode,
                                   SessionStatus::running, "%1", std::nullopt};
    RepositoryGroup group;
    group.repository = Repository{"rocket", "/r/rocket", std::nullopt};
    group.items = {running};
    // The dashboard's own readings may publish their (empty) rows over these at any moment, so the
    // lock is looked for among the requests rather than among the locks open now.
    auto idleRequests = [&] {
        return std::count_if(bus.login.requests.begin(), bus.login.requests.end(),
                             [](const InhibitRequest& request) { return request.what == "idle"; });
    };
    // The shell's lock was asked for earlier, so the check is for one request more than this count
    // and not for a total of one.
    auto asked = idleRequests();
    app->dependencies().dashboard->setGroups({group});
    ASSERT_TRUE(processEventsUntil([&] { return idleRequests() == asked + 1; }));
    // Holds whether the running row is removed here or a reading of the dashboard has already
    // replaced it.
    app->dependencies().dashboard->setGroups({});
    EXPECT_TRUE(processEventsUntil([&] { return idleLocks() == 0; }));
}

TEST_F(SystemEventsWindowTest, TheWindowNotesItsRunningWorktreesAtSleepAndHandsThemToTheResumeAtWake) {
    PrivateSystemBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    rig.environment.variables["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address().toStdString();
    open();
    // No reading of the dashboard publishes rows over the ones set here.
    view().endTasks();
    ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
    auto& dashboard = *app->dependencies().dashboard;
    // A refresh may be under way or queued apart from the view's tasks; either could still replace
    // the rows.
    ASSERT_TRUE(processEventsUntil([&] { return !dashboard.refreshTask() && !dashboard.queuedRefresh(); }));
    std::vector<std::set<std::string>> resumed;
    // Records what the wake hands over in place of the real resume, so the test can compare the
    // sets.
    view().resumeAfterWake = [&](std::set<std::string> snapshot) { resumed.push_back(std::move(snapshot)); };
    auto row = [](const std::string& branch, SessionStatus status) {
        WorktreeItem item;
        item.worktree = Worktree{"rocket", "/r/rocket", branch, "/w/rocket/" + branch, false};
        item.session = AgentSession{"corvanta--rocket--" + branch + "--claude", AgentKind::claudeCode, status,
                                    "%1", std::nullopt};
        return item;
    };
    RepositoryGroup group;
    group.repository = Repository{"rocket", "/r/rocket", std::nullopt};
    // One running and one finished session: only the path of "one" may appear in the note.
    group.items = {row("one", SessionStatus::running), row("two", SessionStatus::finished)};
    app->dependencies().dashboard->setGroups({group});
    // The lock must be held before sleep is announced, or the wait for 0 below would pass at once
    // and prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return bus.login.openLocks("sleep", "delay") == 1; }));

    bus.prepareForSleep(true);
    ASSERT_TRUE(processEventsUntil([&] { return bus.login.openLocks("sleep", "delay") == 0; }));
    // Read without another wait: the delay lock is what holds the machine awake, so the note must
    // be complete by the time it is released.
    EXPECT_EQ(view().sessionsBeforeSleep, (std::set<std::string>{"/w/rocket/one"}));
    bus.prepareForSleep(false);
    ASSERT_TRUE(processEventsUntil([&] { return resumed.size() == 1; }));
    EXPECT_EQ(resumed[0], (std::set<std::string>{"/w/rocket/one"}));
    // The note is emptied once handed over, so nothing of this sleep is left for the next one.
    EXPECT_TRUE(view().sessionsBeforeSleep.empty());
}

TEST_F(SystemEventsWindowTest, WithoutASystemBusTheWindowStartsAndKeepsShells) {
    open(); // the rig names a bus socket that does not exist
    EXPECT_FALSE(app->dependencies().system->bus().isConnected());
    ASSERT_NE(view().systemEvents(), nullptr);
    view().shells.open("/w/rocket/one");
    view().liveWorkChanged();
    // With the bus not connected, this shows that the inhibitor still counts itself as holding and
    // that live work is handled without an error.
    EXPECT_TRUE(view().systemEvents()->sleepInhibitor().isHolding());
    EXPECT_FALSE(view().shells.isEmpty());
}

TEST_F(SystemEventsWindowTest, ACloseBrowserRequestTearsDownThatWorktreesPage) {
    open();
    // These records are shared beyond this application object, so the test removes the one that is
    // left at its end.
    auto& pages = BrowserPanes::shared();
    pages.record({"/w/rocket/one", "https://example.com/", std::nullopt});
    pages.record({"/w/rocket/two", "https://example.org/", std::nullopt});
    view().visitedBrowsers = {"/w/rocket/one", "/w/rocket/two"};
    auto& defaults = *app->dependencies().defaults;
    defaults.set("closeBrowserPath", "/w/rocket/one");
    // The path is written before the number, so it is in place when the number changes. Adding one
    // gives a new value whatever was stored: 4 becomes 5.
    defaults.set("closeBrowserRequest", defaults.integer("closeBrowserRequest") + 1);
    ASSERT_TRUE(processEventsUntil([&] { return view().visitedBrowsers.size() == 1; }));
    EXPECT_EQ(view().visitedBrowsers, (std::set<std::string>{"/w/rocket/two"}));
    ASSERT_EQ(pages.all().size(), 1u);
    EXPECT_EQ(pages.all()[0].worktreePath, "/w/rocket/two");
    pages.remove("/w/rocket/two");
}

} // namespace
} // namespace corvanta::testing
