#include "CorvantaDomain/Kit/SerialQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;

namespace {

TEST(SerialQueue, RunsWorkInOrderOneAtATime) {
    SerialQueue queue("test");
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    std::vector<std::thread> submitters;
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    queue.drain();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, DestructionRunsWhatWasSubmitted) {
    std::atomic<int> done{0};
    {
        SerialQueue queue("test");
        for (int i = 0; i < 50; ++i)
            queue.async([&] { done.fetch_add(1); });
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(SerialQueue, SyncPassesErrorsAndAThrowingTaskDoesNotStopTheQueue) {
    SerialQueue queue("test");
    queue.async([] { throw std::runtime_error("lost"); });
    EXPECT_THROW(queue.sync([] { throw std::logic_error("x"); }), std::logic_error);
    int value = 0;
    queue.sync([&] { value = 1; });
    EXPECT_EQ(value, 1);
}

} // namespace
