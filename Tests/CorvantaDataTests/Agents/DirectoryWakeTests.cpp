#include "CorvantaData/Agents/DirectoryWake.h"
#include "CorvantaData/Agents/DirectoryWatch.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;

namespace {

// Long enough never to pass while the test works; a wait that is to be woken never gets near it.
constexpr auto generous = 20s;

TEST(DirectoryWakeTest, RingWithNobodyWaitingServesTheNextWaitOnly) {
    DirectoryWake wake;
    wake.ring();
    wake.ring();
    EXPECT_TRUE(wake.wait(generous));
    EXPECT_FALSE(wake.wait(1ms));
}

TEST(DirectoryWakeTest, RingAfterATimedOutWaitIsKept) {
    DirectoryWake wake;
    EXPECT_FALSE(wake.wait(1ms));
    wake.ring();
    EXPECT_TRUE(wake.wait(generous));
}

TEST(DirectoryWakeTest, RingWakesTheWaiter) {
    DirectoryWake wake;
    auto waited = std::async(std::launch::async, [&] { return wake.wait(generous); });
    // Ring until the ring reaches the waiter rather than being kept for later.
    while (waited.wait_for(1ms) != std::future_status::ready)
        wake.ring();
    EXPECT_TRUE(waited.get());
}

TEST(DirectoryWakeTest, StopEndsTheWait) {
    DirectoryWake wake;
    std::stop_source stop;
    auto waited = std::async(std::launch::async, [&] { return wake.wait(generous, stop.get_token()); });
    stop.request_stop();
    EXPECT_FALSE(waited.get());
    wake.ring(); // kept for the next wait
    EXPECT_TRUE(wake.wait(generous));
}

TEST(DirectoryWatchTest, ChangesInTheFolderRingTheWake) {
    TemporaryDirectory folder;
    DirectoryWake wake;
    auto watch = DirectoryWatch::start(folder.string(), [&] { wake.ring(); });
    ASSERT_TRUE(watch);
    writeFile(folder / "a.request", "{}");
    EXPECT_TRUE(wake.wait(generous));
    while (wake.wait(10ms)) // let the rest of that write's events pass
        ;
    std::filesystem::rename(folder / "a.request", folder / "b.request");
    EXPECT_TRUE(wake.wait(generous));
    watch.reset(); // stops and joins

    EXPECT_FALSE(DirectoryWatch::start(folder / "missing", [] {}));
}

} // namespace
