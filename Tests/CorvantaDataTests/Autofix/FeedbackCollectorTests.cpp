/*
 * Checks that FeedbackCollector runs at most one task per key at a time, runs different keys side
 * by side, and frees a key however its task ends. The tests hold tasks on promises, latches and
 * futures instead of sleeping, so the overlap they need is certain. A broken rule may therefore
 * show up as a hang and not as a failed check. The last two tests cover the collector's end, once
 * from outside and once from within its own task.
 */
#include "CorvantaData/Autofix/FeedbackCollector.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <stdexcept>

using namespace corvanta;

TEST(FeedbackCollector, SecondStartWhileRunningIsDroppedAndLaterStartRunsAgain) {
    FeedbackCollector collector;
    std::atomic<int> runs = 0;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The task blocks until release is set, so the key is surely taken when the second start
    // comes.
    collector.start("autofix", [&, released] {
        ++runs;
        released.wait();
    });
    // Must hold as soon as start returns, whether or not the task has begun.
    EXPECT_TRUE(collector.isRunning("autofix"));
    std::atomic<bool> secondRan = false;
    collector.start("autofix", [&] { secondRan = true; });
    release.set_value();
    collector.wait("autofix");
    EXPECT_FALSE(collector.isRunning("autofix"));
    EXPECT_EQ(runs, 1);
    // The second start is dropped and not queued: even after the first task has ended it has not
    // run.
    EXPECT_FALSE(secondRan);

    collector.start("autofix", [&] { ++runs; });
    collector.wait("autofix");
    EXPECT_EQ(runs, 2);
}

TEST(FeedbackCollector, ConcurrentStartsOfOneKeyRunOnce) {
    FeedbackCollector collector;
    std::atomic<int> runs = 0;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::latch ready(8);
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i)
        starters.emplace_back([&, released] {
            ready.arrive_and_wait();
            collector.start("autofix", [&, released] {
                ++runs;
                released.wait();
            });
        });
    for (auto& starter : starters)
        starter.join();
    // Released only after all eight starters have returned. Any earlier, the winner could finish
    // and a late start would rightly run again.
    release.set_value();
    collector.wait("autofix");
    EXPECT_EQ(runs, 1);
}

TEST(FeedbackCollector, DifferentKeysRunSideBySide) {
    FeedbackCollector collector;
    // Each task finishes only once both have started: they must run at the same time.
    std::latch bothRunning(2);
    collector.start("collection-1", [&] { bothRunning.arrive_and_wait(); });
    collector.start("collection-2", [&] { bothRunning.arrive_and_wait(); });
    collector.wait("collection-1");
    collector.wait("collection-2");
    EXPECT_FALSE(collector.isRunning("collection-1"));
    EXPECT_FALSE(collector.isRunning("collection-2"));
}

TEST(FeedbackCollector, ThrowingTaskReleasesItsKey) {
    FeedbackCollector collector;
    collector.start("autofix", [] { throw std::runtime_error("gh failed"); });
    collector.wait("autofix");
    EXPECT_FALSE(collector.isRunning("autofix"));
    // An int is no std::exception, so a handler for that type alone would let it out of the task.
    collector.start("autofix", [] { throw 42; });
    collector.wait("autofix");
    std::atomic<bool> ran = false;
    collector.start("autofix", [&] { ran = true; });
    collector.wait("autofix");
    EXPECT_TRUE(ran);
}

TEST(FeedbackCollector, WaitWithoutTaskReturnsAtOnce) {
    FeedbackCollector collector;
    EXPECT_FALSE(collector.isRunning("none"));
    collector.wait("none");
}

TEST(FeedbackCollector, DestroyingTheCollectorWaitsForRunningTasks) {
    std::atomic<bool> finished = false;
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::thread releaser;
    {
        FeedbackCollector collector;
        collector.start("autofix", [&, released] {
            started.set_value();
            released.wait();
            finished = true;
        });
        // Makes sure the task is running before the collector goes out of scope.
        started.get_future().wait();
        // Another thread has to release the task, since this one goes on into the destructor,
        // which waits for it.
        releaser = std::thread([&] { release.set_value(); });
    }
    EXPECT_TRUE(finished);
    releaser.join();
}

TEST(FeedbackCollector, ATaskHoldingTheLastOwnerEndsTheCollectorCleanly) {
    auto collector = std::make_shared<FeedbackCollector>();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> gone;
    auto goneFuture = gone.get_future();
    // Captured after the collector, so it is destroyed first and reports once the collector is gone.
    struct Reporter {
        std::shared_ptr<FeedbackCollector> owner;
        std::shared_ptr<std::promise<void>> done;
        ~Reporter() {
            // Drops the last reference on the task's own side, so the collector's destructor runs
            // there and must not wait for the task it is part of. The signal follows only after
            // that.
            owner.reset();
            if (done)
                done->set_value();
        }
    };
    // Held by shared_ptr, so copies of the task share one Reporter and its destructor runs once,
    // with the last copy.
    auto reporter = std::make_shared<Reporter>();
    reporter->owner = collector;
    reporter->done = std::make_shared<std::promise<void>>(std::move(gone));
    collector->start("collection", [reporter, released] { released.wait(); });
    reporter.reset();
    // The reference reached through the waiting task is now the only one left.
    collector.reset();
    release.set_value();
    goneFuture.wait();
}
