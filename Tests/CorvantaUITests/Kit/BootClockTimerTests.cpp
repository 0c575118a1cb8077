/*
 * Checks that boot clock deadlines call back on the application's thread, and that a deadline can
 * be called off only until its moment has passed. Both tests run the event loop to let a due
 * callback through.
 */
#include "CorvantaUI/Kit/BootClockTimer.h"
#include "CorvantaUI/Kit/Deadline.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::processEventsUntil;

TEST(BootClockDeadlines, FireOnTheMainThreadUnlessCancelledBeforeTheirMoment) {
    auto& app = application();
    auto schedule = bootClockDeadlines();
    bool cancelledFired = false, fired = false, onMain = false;
    auto cancelled = schedule(0.05, [&] { cancelledFired = true; });
    auto kept = schedule(0.1, [&] {
        fired = true;
        onMain = QThread::currentThread() == app.thread();
    });
    // The cancelled deadline is the earlier one, 0.05 against 0.1 seconds, so its moment is over
    // by the time the kept one has fired.
    cancelled->cancel();
    ASSERT_TRUE(processEventsUntil([&] { return fired; }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(cancelledFired);
}

TEST(BootClockDeadlines, ADeadlineWhoseMomentPassedFiresEvenWhenCancelled) {
    application();
    bool fired = false;
    auto* timer = new BootClockTimer(0.001, [&] { fired = true; });
    // Wait for the moment without running the event loop, as when the main thread is busy.
    QElapsedTimer waited;
    waited.start();
    while (!timer->hasPassed() && waited.elapsed() < 10'000) {
    }
    ASSERT_TRUE(timer->hasPassed());
    EXPECT_TRUE(timer->cancel());
    ASSERT_TRUE(processEventsUntil([&] { return fired; }));
}
