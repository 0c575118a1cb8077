#include "CorvantaData/Agents/DirectoryWake.h"
#include "CorvantaData/Agents/DirectoryWatch.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/TemporaryDirectory.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::eventually;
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

// Whether the thread sleeps in the kernel; a waiter that has entered its wait sleeps on its condition.
bool isAsleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses and may itself hold some.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

TEST(DirectoryWakeTest, RingWakesTheWaiter) {
    DirectoryWake wake;
    std::atomic<pid_t> waiter = 0;
    auto waited = std::async(std::launch::async, [&] {
        waiter = gettid();
        return wake.wait(generous);
    });
    // One ring, once the waiter sleeps in its wait: it must wake it, not be kept for a later wait.
    ASSERT_TRUE(eventually([&] { return waiter != 0 && isAsleep(waiter); }));
    wake.ring();
    EXPECT_TRUE(waited.get());
    EXPECT_FALSE(wake.wait(0ms)) << "the ring was kept rather than delivered";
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
