#include "CorvantaUI/Status/FeedbackLoopIcon.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

TEST(FeedbackLoopIconTest, TurnsOnlyWhileRunningWithMotionAllowed) {
    application();
    FeedbackLoopIcon icon(false);
    EXPECT_EQ(icon.accessibleName(), "Autofix feedback loop");
    EXPECT_FALSE(icon.isTurning());

    icon.setRunning(true);
    EXPECT_TRUE(icon.isTurning());
    ASSERT_TRUE(processEventsUntil([&] { return icon.angle() > 0; }));

    // Reduced motion stops it at rest while the loop still runs, and keeps it still.
    icon.setReducesMotion(true);
    EXPECT_FALSE(icon.isTurning());
    EXPECT_EQ(icon.angle(), 0);
    icon.setRunning(false);
    icon.setRunning(true);
    EXPECT_FALSE(icon.isTurning());

    icon.setReducesMotion(false);
    EXPECT_TRUE(icon.isTurning());
    icon.setRunning(false);
    EXPECT_FALSE(icon.isTurning());
    EXPECT_EQ(icon.angle(), 0);
}

} // namespace
} // namespace corvanta::testing
