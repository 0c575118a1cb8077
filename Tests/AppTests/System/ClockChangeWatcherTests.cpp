#include "AppTests/Support/AppRig.h"
#include "System/ClockChangeWatcher.h"

#include <ctime>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Sets the real-time clock to its present reading moved by `seconds`; false where this process may
// not set the clock. Any setting counts as a change, even one that keeps the time.
bool shiftClock(long seconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += seconds;
    return clock_settime(CLOCK_REALTIME, &now) == 0;
}

// The clock is the whole machine's: by default it is only set to the time it reads (off by the
// microseconds the call takes); moving it forward and back needs the runner's consent.
long shift() {
    return qEnvironmentVariable("CORVANTA_TEST_SETS_CLOCK") == "1" ? 2 : 0;
}

TEST(ClockChangeWatcherTest, SignalsEachSettingOfTheClockAndIsArmedAgainAfterIt) {
    testApplication();
    ClockChangeWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    int changes = 0;
    QObject::connect(&watcher, &ClockChangeWatcher::clockChanged, [&] { ++changes; });
    if (!shiftClock(shift()))
        GTEST_SKIP()
            << "this process may not set the clock (no CAP_SYS_TIME): clock changes are untested here";
    // Another process setting the clock meanwhile adds changes of its own: counted as at least.
    ASSERT_TRUE(processEventsUntil([&] { return changes >= 1; }));
    int seen = changes;
    // Armed again after the change, it sees the clock set back as well.
    ASSERT_TRUE(shiftClock(-shift()));
    EXPECT_TRUE(processEventsUntil([&] { return changes > seen; }));
}

} // namespace
} // namespace corvanta::testing
