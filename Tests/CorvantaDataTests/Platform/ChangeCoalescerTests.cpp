/*
 * Drives a ChangeCoalescer with made-up clock times, so its batching is checked without waiting:
 * the first path sets the deadline, and take() empties the batch and clears it.
 */
#include "CorvantaData/Platform/ChangeCoalescer.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace std::chrono_literals;

namespace {

TEST(ChangeCoalescer, ABatchIsDueOneLatencyAfterItsFirstPath) {
    ChangeCoalescer coalescer(500ms);
    auto start = ChangeCoalescer::Clock::time_point{} + 10s;
    EXPECT_FALSE(coalescer.deadline());
    EXPECT_FALSE(coalescer.isDue(start + 1h));

    coalescer.add("/r/b", start);
    coalescer.add("/r/a", start + 300ms);
    // A path added twice comes out once, and the batch is sorted: b, a, b gives a, b.
    coalescer.add("/r/b", start + 400ms);
    EXPECT_EQ(coalescer.deadline(), start + 500ms); // later paths do not push it back
    EXPECT_FALSE(coalescer.isDue(start + 499ms));
    EXPECT_TRUE(coalescer.isDue(start + 500ms));
    EXPECT_EQ(coalescer.take(), (std::vector<std::string>{"/r/a", "/r/b"}));

    EXPECT_FALSE(coalescer.deadline());
    EXPECT_TRUE(coalescer.take().empty());
    coalescer.add("/r/c", start + 2s);
    EXPECT_EQ(coalescer.deadline(), start + 2500ms);
}

} // namespace
