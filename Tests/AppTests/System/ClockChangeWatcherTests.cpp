#include "AppTests/Support/AppRig.h"
#include "System/ClockChangeWatcher.h"

#include <ctime>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Moves the real-time clock by `seconds`; false where this process may not set the clock.
bool shiftClock(long seconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += seconds;
    return clock_settime(CLOCK_REALTIME, &now) == 0;
}

TEST(ClockChangeWatcherTest, SignalsEachChangeOfTheClockForwardAndBack) {
    testApplication();
    ClockChangeWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    int changes = 0;
    QObject::connect(&watcher, &ClockChangeWatcher::clockChanged, [&] { ++changes; });
    // Setting the clock moves it for the whole machine: only where the one who runs the tests allows it.
    if (qEnvironmentVariable("CORVANTA_TEST_SETS_CLOCK") != "1")
        GTEST_SKIP() << "set CORVANTA_TEST_SETS_CLOCK=1 to let this test move the clock 2 s forward and back";
    if (!shiftClock(2))
        GTEST_SKIP() << "this process may not set the clock (no CAP_SYS_TIME)";
    ASSERT_TRUE(processEventsUntil([&] { return changes == 1; }));
    // Re-armed after the change, it sees the clock set back as well.
    ASSERT_TRUE(shiftClock(-2));
    EXPECT_TRUE(processEventsUntil([&] { return changes == 2; }));
}

} // namespace
} // namespace corvanta::testing
