// The window's side of sleep, wake and the locks against sleep, against a real dbus-daemon standing in
// for the system bus with a recording login manager.

#include "AppTests/Support/AppRig.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaUI/Foundation/CompletionSound.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "System/SystemWatchers.h"
#include "System/WindowSystemEvents.h"
#include "TestSupport/PrivateSystemBus.h"

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class SilentPlayer : public SoundPlayer {
public:
    std::unique_ptr<Playing> start(const std::string&) override { return nullptr; }
};

struct ApplicationFirst {
    ApplicationFirst() { testApplication(); }
};

// The window's events over a bus: the private one, or none at all when `withBus` is false.
struct SystemRig : ApplicationFirst {
    PrivateSystemBus bus;
    TemporaryDirectory folder;
    InMemoryUserDefaults store;
    ObservableDefaults defaults{store};
    CompletionSound sounds{std::make_shared<SilentPlayer>(), [] { return std::vector<std::string>{}; }};
    std::unique_ptr<SystemWatchers> system;
    std::unique_ptr<WindowSystemEvents> events;

    bool live = false;
    std::set<std::string> running;
    std::set<std::string> sessionsBeforeSleep;
    std::vector<std::set<std::string>> resumed;
    int dueRuns = 0;
    std::vector<std::string> closedBrowsers;

    explicit SystemRig(bool withBus = true) {
        system = std::make_unique<SystemWatchers>(
            withBus ? bus.address() : QString::fromStdString("unix:path=" + (folder / "none")));
        std::ofstream(folder / "chime.wav") << "RIFF";
    }
    ~SystemRig() {
        events.reset();
        system.reset();
    }

    void open() {
        WindowSystemEvents::Window window;
        window.hasLiveWork = [this] { return live; };
        window.runningWorktreePaths = [this] { return running; };
        window.sessionsBeforeSleep = &sessionsBeforeSleep;
        window.resumeKilled = [this](std::set<std::string> noted) { resumed.push_back(std::move(noted)); };
        window.closeBrowser = [this](const std::string& path) { closedBrowsers.push_back(path); };
        events = std::make_unique<WindowSystemEvents>(
            *system, defaults, sounds, [this] { ++dueRuns; }, window);
    }
    void setLive(bool value) {
        live = value;
        events->liveWorkChanged();
    }
    bool soundsPlay() { return sounds.play(folder / "chime.wav"); }
    int idleLocks() const { return bus.login.openLocks("idle", "block"); }
    int delayLocks() const { return bus.login.openLocks("sleep", "delay"); }
    // Every lock asked for so far has been answered: a lock asked for now is answered after them.
    void settle() {
        auto asked = bus.login.requests.size();
        auto probe = system->inhibitor().take("probe", "probe", "probe");
        ASSERT_TRUE(processEventsUntil([&] { return bus.login.requests.size() > asked && probe->isHeld(); }));
    }
};

TEST(WindowSystemEventsTest, OneIdleLockIsHeldWhileThereIsLiveWork) {
    SystemRig rig;
    ASSERT_FALSE(rig.bus.address().isEmpty());
    rig.open();
    rig.settle();
    EXPECT_EQ(rig.idleLocks(), 0);

    rig.setLive(true);
    rig.setLive(true);
    ASSERT_TRUE(processEventsUntil([&] { return rig.idleLocks() == 1; }));
    const auto& first = rig.bus.login.requests.back();
    EXPECT_EQ(first.who, "Corvanta");
    EXPECT_EQ(first.why, "Agent sessions or shells are running");

    rig.setLive(false);
    EXPECT_TRUE(processEventsUntil([&] { return rig.idleLocks() == 0; }));
    rig.settle();
    int idleRequests = 0;
    for (const auto& request : rig.bus.login.requests)
        idleRequests += request.what == "idle";
    EXPECT_EQ(idleRequests, 1);
    // Never a lock that would stop a suspend the user asks for.
    for (const auto& request : rig.bus.login.requests)
        EXPECT_FALSE(request.what == "sleep" && request.mode == "block");
}

TEST(WindowSystemEventsTest, AWindowOpeningWithLiveWorkHoldsTheLockAtOnce) {
    SystemRig rig;
    rig.live = true;
    rig.open();
    EXPECT_TRUE(processEventsUntil([&] { return rig.idleLocks() == 1; }));
}

TEST(WindowSystemEventsTest, TheSettingOffMeansNoLockAndIsFollowedWhenItChanges) {
    SystemRig rig;
    rig.store.set("inhibitsSleepWhileWorking", false);
    rig.open();
    rig.setLive(true);
    rig.settle();
    EXPECT_EQ(rig.idleLocks(), 0);

    rig.defaults.store().set("inhibitsSleepWhileWorking", true);
    ASSERT_TRUE(processEventsUntil([&] { return rig.idleLocks() == 1; }));
    rig.defaults.store().set("inhibitsSleepWhileWorking", false);
    EXPECT_TRUE(processEventsUntil([&] { return rig.idleLocks() == 0; }));
}

TEST(WindowSystemEventsTest, SleepSilencesSoundsAndNotesTheRunningWorktreesBeforeTheDelayEnds) {
    SystemRig rig;
    rig.open();
    ASSERT_TRUE(processEventsUntil([&] { return rig.delayLocks() == 1; }));
    rig.running = {"/w/alpha/one", "/w/alpha/two"};
    int delayHeldWhileHandled = -1;
    QObject::connect(&rig.system->sleep(), &SleepWatcher::willSleep,
                     [&] { delayHeldWhileHandled = rig.delayLocks(); });

    rig.bus.prepareForSleep(true);
    ASSERT_TRUE(processEventsUntil([&] { return rig.delayLocks() == 0; }));
    EXPECT_EQ(delayHeldWhileHandled, 1);
    EXPECT_EQ(rig.sessionsBeforeSleep, (std::set<std::string>{"/w/alpha/one", "/w/alpha/two"}));
    EXPECT_FALSE(rig.soundsPlay());

    // A second sleep without a wake keeps only the second noted set.
    rig.running = {"/w/alpha/two"};
    rig.bus.prepareForSleep(true);
    ASSERT_TRUE(processEventsUntil([&] { return rig.sessionsBeforeSleep.size() == 1; }));

    int runsBefore = rig.dueRuns;
    rig.bus.prepareForSleep(false);
    ASSERT_TRUE(processEventsUntil([&] { return rig.resumed.size() == 1; }));
    EXPECT_EQ(rig.resumed[0], (std::set<std::string>{"/w/alpha/two"}));
    EXPECT_TRUE(rig.sessionsBeforeSleep.empty());
    EXPECT_TRUE(rig.soundsPlay());
    EXPECT_GT(rig.dueRuns, runsBefore); // more than one where another process set the clock meanwhile
    // The delay lock is taken again for the next sleep.
    EXPECT_TRUE(processEventsUntil([&] { return rig.delayLocks() == 1; }));
}

TEST(WindowSystemEventsTest, AWakeWithoutASleepHandsAnEmptySet) {
    SystemRig rig;
    rig.open();
    rig.running = {"/w/alpha/one"};
    rig.bus.prepareForSleep(false);
    ASSERT_TRUE(processEventsUntil([&] { return rig.resumed.size() == 1; }));
    EXPECT_TRUE(rig.resumed[0].empty());
}

TEST(WindowSystemEventsTest, TheSameSignalFromAnotherPeerDoesNothing) {
    SystemRig rig;
    rig.open();
    ASSERT_TRUE(processEventsUntil([&] { return rig.delayLocks() == 1; }));
    rig.running = {"/w/alpha/one"};
    rig.bus.impostorPrepareForSleep(true);
    rig.bus.impostorPrepareForSleep(false);
    // The login manager's own signal, sent after, arrives after: once it has, the others would have.
    rig.bus.prepareForSleep(false);
    ASSERT_TRUE(processEventsUntil([&] { return rig.resumed.size() == 1; }));
    EXPECT_TRUE(rig.resumed[0].empty()); // nothing was noted: no sleep was taken for real
    EXPECT_TRUE(rig.soundsPlay());
    EXPECT_EQ(rig.resumed.size(), 1u);
}

TEST(WindowSystemEventsTest, ARefusingLoginManagerLeavesTheWindowWorkingWithoutALock) {
    SystemRig rig;
    rig.bus.login.refuses = true;
    auto errorsBefore = ErrorLog::shared().entries().size();
    rig.open();
    rig.setLive(true);
    ASSERT_TRUE(processEventsUntil([&] { return rig.bus.login.requests.size() >= 2; })); // delay and idle
    rig.bus.login.refuses = false;
    rig.settle();
    EXPECT_EQ(rig.idleLocks(), 0);
    EXPECT_EQ(ErrorLog::shared().entries().size(), errorsBefore);
    rig.bus.prepareForSleep(true);
    ASSERT_TRUE(processEventsUntil([&] { return !rig.soundsPlay(); }));
}

TEST(WindowSystemEventsTest, WithoutASystemBusTheWindowWorksAndHoldsNothing) {
    SystemRig rig(false);
    EXPECT_FALSE(rig.system->bus().isConnected());
    rig.open();
    rig.setLive(true);
    EXPECT_TRUE(rig.events->sleepInhibitor().isHolding()); // held in intent; nothing to hold it with
    EXPECT_EQ(rig.dueRuns, 1);
    EXPECT_TRUE(rig.soundsPlay());
}

TEST(WindowSystemEventsTest, DuePromptsRunWhenTheWindowShowsAndCloseBrowserRequestsReachTheWindow) {
    SystemRig rig;
    rig.store.set("closeBrowserRequest", 4);
    rig.open();
    EXPECT_EQ(rig.dueRuns, 1);
    EXPECT_TRUE(rig.closedBrowsers.empty()); // the counter found at opening triggers nothing

    rig.store.set("closeBrowserPath", "/w/alpha/one");
    EXPECT_TRUE(rig.closedBrowsers.empty()); // the path alone does nothing
    rig.store.set("closeBrowserRequest", 5);
    rig.store.set("closeBrowserRequest", 6);
    ASSERT_TRUE(processEventsUntil([&] { return rig.closedBrowsers.size() == 2; }));
    EXPECT_EQ(rig.closedBrowsers, (std::vector<std::string>{"/w/alpha/one", "/w/alpha/one"}));

    rig.store.remove("closeBrowserPath");
    rig.store.set("closeBrowserRequest", 7);
    ASSERT_TRUE(processEventsUntil([&] { return rig.closedBrowsers.size() == 3; }));
    EXPECT_EQ(rig.closedBrowsers.back(), "");
}

TEST(WindowSystemEventsTest, ASettingOfTheClockRunsTheDuePrompts) {
    SystemRig rig;
    rig.open();
    ASSERT_EQ(rig.dueRuns, 1);
    // Set to the time it reads: a change to the kernel, not to anyone's time.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (clock_settime(CLOCK_REALTIME, &now) != 0)
        GTEST_SKIP() << "this process may not set the clock (no CAP_SYS_TIME)";
    // Other processes setting the clock meanwhile add runs of their own.
    EXPECT_TRUE(processEventsUntil([&] { return rig.dueRuns >= 2; }));
}

} // namespace
} // namespace corvanta::testing
