/*
 * Runs nested and failing batches on small pools and checks that results come back in index order,
 * that only the workers and the caller run calls, and that an exception surfaces after its whole
 * batch has ended. Outer calls wait for inner batches on the same pool, so waiting threads must
 * help with the work or the first test could hang.
 */
#include "CorvantaData/Sessions/Overview/ReadPool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace corvanta {
namespace {

TEST(ReadPoolTest, NestedBatchesFinishInOrderWithinTheBound) {
    ReadPool pool(3);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    auto results = pool.map(20, [&](std::size_t outer) {
        auto inner = pool.map(10, [&](std::size_t i) {
            auto now = ++running;
            int seen = most.load();
            // A failed exchange reloads `seen`, so the loop ends once the stored peak is at least
            // `now`, whichever call raised it.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            volatile std::size_t spin = 0;
            for (int k = 0; k < 10000; ++k)
                spin = spin + static_cast<std::size_t>(k);
            --running;
            return outer * 100 + i;
        });
        std::size_t sum = 0;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            EXPECT_EQ(inner[i], outer * 100 + i);
            sum += inner[i];
        }
        return sum;
    });
    ASSERT_EQ(results.size(), 20u);
    // For outer 2 the inner values are 200 to 209, which sum to 2000 + 45.
    for (std::size_t outer = 0; outer < 20; ++outer)
        EXPECT_EQ(results[outer], outer * 1000 + 45);
    // The three workers and the calling thread, never more.
    EXPECT_LE(most.load(), 4);
}

TEST(ReadPoolTest, AFailureIsRethrownAfterEveryCallEnded) {
    ReadPool pool(2);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.run(8,
                          [&](std::size_t i) {
                              ++ran;
                              if (i == 3)
                                  throw std::runtime_error("read failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 8);
    EXPECT_TRUE(pool.map(0, [](std::size_t) { return 1; }).empty());
    auto [a, b] = pool.both([] { return 1; }, [] { return std::string("two"); });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, "two");
}

} // namespace
} // namespace corvanta
