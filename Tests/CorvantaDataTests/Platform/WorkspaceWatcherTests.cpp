/*
 * Exercises WorkspaceWatcher, which follows folder trees with inotify and reduces each change to a
 * key: a root plus at most two path components. The first tests check that reduction alone. The
 * rest start a watcher on temporary folders, change files, and wait for the expected keys; its
 * observer wakes the waiting test, which then consumes the keys. Hooks around inotify_add_watch
 * and the observer let tests see which folders are watched, pretend that the kernel's limit is
 * reached, and hold up the watcher's thread.
 */
#include "CorvantaData/Platform/WorkspaceWatcher.h"
#include "TestSupport/TemporaryDirectory.h"

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::TemporaryDirectory;
using Keys = std::set<std::string>;

namespace {

TEST(WorkspaceWatcherKeys, ReduceAPathToItsRootAndTwoComponents) {
    const std::string r = "/home/Shared/sv-alice/repositories";
    const std::string w = "/home/Shared/sv-alice/worktrees";
    struct Case {
        std::vector<std::string> roots;
        std::string path;
        std::optional<std::string> key;
    };
    // Roots match by whole components, so `repositories-other` is not under `repositories`. Empty
    // components are skipped: `//a///b/c/` below a root gives `a/b`.
    const Case cases[] = {
        {{r, w}, r + "/a/b/c/d", r + "/a/b"},
        {{r, w}, r + "/a", r + "/a"},
        {{r, w}, r + "/a/b", r + "/a/b"},
        {{r, w}, r, r},
        {{r, w}, r + "/", r},
        {{r, w}, r + "//a///b/c/", r + "/a/b"},
        {{r, w}, w + "/x/y/z", w + "/x/y"},
        {{r, w}, r + "-other/x", std::nullopt},
        {{r, w}, r + "-other", std::nullopt},
        {{r, w}, "/home/Shared/sv-alice", std::nullopt},
        {{r, w}, "", std::nullopt},
        // One root inside the other: the first root in order keys the path.
        {{r, r + "/inner"}, r + "/inner/x/y", r + "/inner/x"},
        {{r + "/inner", r}, r + "/inner/x/y", r + "/inner/x/y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WorkspaceWatcher::ChangeBox box(c.roots);
        EXPECT_EQ(box.key(c.path), c.key);
        box.record({c.path});
        // A path without a key must leave nothing behind in the box, not even an empty string.
        EXPECT_EQ(box.consume(), c.key ? Keys{*c.key} : Keys{});
    }
}

TEST(WorkspaceWatcherKeys, KeysCollapseUntilConsumed) {
    WorkspaceWatcher::ChangeBox box({"/r", "/w"});
    box.record({"/w/wt/src/main.cpp", "/w/wt/src/lib", "/elsewhere"});
    box.record({"/w/wt/src", "/r/repo"});
    // Three of the paths reduce to /w/wt/src and /elsewhere lies under no root, so five recorded
    // paths leave two keys. Consuming also empties the box.
    EXPECT_EQ(box.consume(), (Keys{"/r/repo", "/w/wt/src"}));
    EXPECT_EQ(box.consume(), Keys{});
}

TEST(WorkspaceWatcher, NothingIsWatchedBeforeStart) {
    TemporaryDirectory folder;
    WorkspaceWatcher watcher({folder / "r"});
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_EQ(watcher.consumeChangedPaths(), Keys{});
}

// A watcher over the folders R and W of a temporary folder, reporting at once (no latency) and
// letting the test wait for what it expects without sleeping.
class WatcherTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string r = folder / "R";
    std::string w = folder / "W";

    // Guards `watched` and `notifications`, which the watcher's callbacks write and the conditions
    // of a waiting test read.
    std::mutex mutex;
    std::condition_variable changed;
    int notifications = 0;
    // Keys taken from the watcher so far. Consuming removes them there, so they are gathered here
    // until a test clears them.
    Keys collected;
    std::set<std::string> watched;     // every folder handed to inotify_add_watch
    std::atomic<int> watchesLeft = -1; // the kernel's limit, counted down; -1: none
    // Called from the observer without the lock, so it has to be set before the watcher starts.
    std::function<void()> onNotify;
    // Declared last and so destroyed first, while the members its callbacks use still exist.
    std::unique_ptr<WorkspaceWatcher> watcher;

    void SetUp() override {
        std::filesystem::create_directories(r);
        std::filesystem::create_directories(w);
    }

    void makeWatcher(std::vector<std::string> roots) {
        WorkspaceWatcher::Options options;
        options.latency = 0ms;
        options.addWatch = [this](int descriptor, const char* path, uint32_t mask) {
            // Fails just as the kernel does at its limit on watches, with -1 and ENOSPC. A
            // positive count allows that many more calls, and a negative one never runs out.
            if (watchesLeft == 0) {
                errno = ENOSPC;
                return -1;
            }
            if (watchesLeft > 0)
                --watchesLeft;
            int wd = inotify_add_watch(descriptor, path, mask);
            // Locking and inserting may change errno, which the watcher needs to tell why a watch
            // failed, so it is kept and put back before returning.
            int error = errno;
            {
                std::lock_guard lock(mutex);
                watched.insert(path);
            }
            changed.notify_all();
            errno = error;
            return wd;
        };
        // The hook runs before the lock is taken because it may block, and a test must still be
        // able to take the mutex meanwhile.
        options.observer = [this] {
            if (onNotify)
                onNotify();
            {
                std::lock_guard lock(mutex);
                ++notifications;
            }
            changed.notify_all();
        };
        watcher = std::make_unique<WorkspaceWatcher>(std::move(roots), std::move(options));
    }

    void startWatching() {
        // A test may have made a watcher with other roots before, which is then kept.
        if (!watcher)
            makeWatcher({r, w});
        watcher->start();
        ASSERT_TRUE(waitUntil([&] { return watcher->isWatching(); }));
        // Watching begins with every root counted as changed.
        collected.merge(watcher->consumeChangedPaths());
        ASSERT_EQ(collected, (Keys{r, w}));
        collected.clear();
    }

    // Waits, at most a generous while, until `done` holds; checked after every report of the watcher.
    template <typename Condition> bool waitUntil(Condition done) {
        std::unique_lock lock(mutex);
        // The condition is checked once before waiting, so a report that came earlier is not
        // missed. It runs with the mutex held and must not lock it again.
        return changed.wait_for(lock, 30s, [&] {
            collected.merge(watcher->consumeChangedPaths());
            return done();
        });
    }

    bool waitForKey(const std::string& key) {
        return waitUntil([&] { return collected.contains(key); });
    }

    // Writes a file outside the roots and moves it into place, so that its arrival is one event and
    // no write event trails behind it into a later report.
    void makeFile(const std::string& path) {
        // Lies beside the roots in the same temporary folder, because a rename works only within
        // one file system.
        std::string staging = folder / ".staging";
        std::ofstream(staging) << "x";
        std::filesystem::rename(staging, path);
    }

    // Tests wait for this before writing into a new folder, since a file that arrives before the
    // watch exists raises no event of its own.
    bool waitForWatch(const std::string& path) {
        return waitUntil([&] { return watched.contains(path); });
    }
};

TEST_F(WatcherTest, ADeepChangeReportsTheRootAndTwoComponents) {
    std::filesystem::create_directories(r + "/a/b/c/d");
    startWatching();
    makeFile(r + "/a/b/c/d/file");
    ASSERT_TRUE(waitForKey(r + "/a/b"));
    EXPECT_EQ(collected, Keys{r + "/a/b"});

    collected.clear();
    makeFile(w + "/top-level-file");
    ASSERT_TRUE(waitForKey(w));
    // A change counts for the folder it happens in, so a file directly in W gives W itself and not
    // W/top-level-file.
    EXPECT_EQ(collected, Keys{w});
}

TEST_F(WatcherTest, AFolderBesideARootWithTheSameBeginningGivesNothing) {
    std::filesystem::create_directories(r + "-other");
    makeWatcher({r, w, r + "-other-root-that-is-absent"});
    watcher->start();
    ASSERT_TRUE(waitUntil([&] { return watcher->isWatching(); }));
    watcher->consumeChangedPaths();
    collected.clear();
    // The first file must stay silent. The second one, inside a root, is there to give the test a
    // report to wait for.
    makeFile(r + "-other/x");
    makeFile(r + "/y");
    ASSERT_TRUE(waitForKey(r));
    EXPECT_EQ(collected, Keys{r});
}

TEST_F(WatcherTest, FoldersCreatedAfterStartAreWatched) {
    startWatching();
    // The three folders appear so fast that the inner ones may exist before their parent is
    // watched, and the watcher has to find those as well.
    std::filesystem::create_directories(w + "/wt/src/deep");
    ASSERT_TRUE(waitForWatch(w + "/wt/src/deep"));
    ASSERT_TRUE(waitForKey(w + "/wt/src"));
    EXPECT_TRUE(collected.contains(w)); // the worktree's folder appeared in W
    collected.clear();

    makeFile(w + "/wt/src/deep/file");
    ASSERT_TRUE(waitForKey(w + "/wt/src"));
    EXPECT_EQ(collected, Keys{w + "/wt/src"});
}

TEST_F(WatcherTest, AMovedFolderIsWatchedUnderItsNewName) {
    std::filesystem::create_directories(r + "/old/c");
    startWatching();
    std::filesystem::rename(r + "/old", r + "/new");
    // An inotify watch stays with the folder through a rename, so the watcher has to go through
    // the moved tree again to learn its new path. Otherwise the file below would be reported under
    // R/old/c.
    ASSERT_TRUE(waitForWatch(r + "/new/c"));
    ASSERT_TRUE(waitForKey(r));
    collected.clear();

    makeFile(r + "/new/c/file");
    ASSERT_TRUE(waitForKey(r + "/new/c"));
    EXPECT_EQ(collected, Keys{r + "/new/c"});
}

TEST_F(WatcherTest, ARootThatAppearsLaterIsWatched) {
    std::filesystem::remove(w);
    // With W removed, both this root and its parent are missing at the start, and watching must
    // begin all the same.
    makeWatcher({r, w + "/worktrees"});
    watcher->start();
    ASSERT_TRUE(waitUntil([&] { return watcher->isWatching(); }));
    watcher->consumeChangedPaths();
    collected.clear();

    std::filesystem::create_directories(w + "/worktrees/wt");
    ASSERT_TRUE(waitForWatch(w + "/worktrees/wt"));
    ASSERT_TRUE(waitForKey(w + "/worktrees/wt"));
    collected.clear();
    std::filesystem::create_directories(w + "/worktrees/wt/x/y");
    makeFile(w + "/worktrees/wt/x/y/file");
    // Holds even if the file arrives before `y` is watched, because creating `y` is itself a
    // change inside `x`.
    ASSERT_TRUE(waitForKey(w + "/worktrees/wt/x"));
}

TEST_F(WatcherTest, ARootRemovedOrMovedAwayIsWatchedAgainWhenItReturns) {
    std::filesystem::create_directories(w + "/wt");
    startWatching();
    std::filesystem::remove_all(w);
    ASSERT_TRUE(waitForKey(w));
    std::filesystem::create_directories(w + "/wt/src");
    ASSERT_TRUE(waitForWatch(w + "/wt/src"));
    collected.clear();
    makeFile(w + "/wt/src/file");
    ASSERT_TRUE(waitForKey(w + "/wt/src"));

    // The moved tree stays in the temporary folder but outside both roots. Its old watches would
    // still fire, which the write to `late` below puts to the test.
    std::filesystem::rename(w, folder / "W-moved");
    ASSERT_TRUE(waitForKey(w));
    std::filesystem::create_directories(w + "/again");
    ASSERT_TRUE(waitForKey(w + "/again"));
    collected.clear();
    // The moved folder is no longer anybody's root; the returned one is.
    makeFile(folder / "W-moved/wt/src/late");
    makeFile(w + "/again/file");
    ASSERT_TRUE(waitForKey(w + "/again"));
    // A late report of the returned root itself may still arrive under load; what must never
    // arrive is the moved folder's write reported under its old name.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(collected.count(w + "/again"));
    EXPECT_FALSE(collected.count(w + "/wt/src"));
    EXPECT_FALSE(collected.count(w + "/wt"));
}

TEST_F(WatcherTest, StartingTwiceSetsTheWatchesOnce) {
    makeWatcher({r, w});
    watcher->start();
    watcher->start();
    // The stream says it watches a moment before it reports so; wait for both.
    ASSERT_TRUE(waitUntil([&] { return watcher->isWatching() && notifications > 0; }));
    watcher->start();
    EXPECT_TRUE(watcher->isWatching());
    std::lock_guard lock(mutex);
    EXPECT_EQ(notifications, 1); // one stream began watching
}

TEST_F(WatcherTest, ReachingTheWatchLimitFailsTheStartAndALaterStartTriesAgain) {
    std::filesystem::create_directories(r + "/a/b");
    std::filesystem::create_directories(w + "/c");
    // R, R/a, R/a/b, W and W/c need five watches, so the fourth call fails.
    watchesLeft = 3;
    makeWatcher({r, w});
    watcher->start();
    // A failed start is reported as well. Waiting for that report shows that the attempt is over,
    // whereas isWatching() is also false before it begins.
    ASSERT_TRUE(waitUntil([&] { return notifications == 1; }));
    EXPECT_FALSE(watcher->isWatching());

    watchesLeft = -1;
    watcher->start();
    ASSERT_TRUE(waitUntil([&] { return watcher->isWatching(); }));
    watcher->consumeChangedPaths();
    collected.clear();
    makeFile(w + "/c/file");
    ASSERT_TRUE(waitForKey(w + "/c"));
}

TEST_F(WatcherTest, ReachingTheWatchLimitLaterStopsWatchingAndReportsEveryRoot) {
    startWatching();
    // Of the new folders, the first takes the last watch and the next one fails.
    watchesLeft = 1;
    std::filesystem::create_directories(r + "/a/b/c");
    ASSERT_TRUE(waitUntil([&] { return !watcher->isWatching(); }));
    // Once watching has ended, changes would go unnoticed, so every root has to count as changed,
    // including W, where nothing happened.
    ASSERT_TRUE(waitUntil([&] { return collected.contains(r) && collected.contains(w); }));

    // Starting again after the folders were thinned out works.
    watchesLeft = -1;
    watcher->start();
    ASSERT_TRUE(waitUntil([&] { return watcher->isWatching(); }));
}

TEST_F(WatcherTest, AnOverflowReportsEveryRootAndWatchesWhatWasMissed) {
    long limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    // An unreadable limit leaves 0 and skips the test, and so does a queue that would take too
    // many files to fill.
    if (limit <= 0 || limit > 200000)
        GTEST_SKIP() << "inotify queue limit " << limit;
    std::filesystem::create_directories(r + "/busy");

    // Hold the watcher's thread inside its report while the kernel queue overflows.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    // `holding` is the test's wish to block the next report, and `held` is the watcher's answer
    // that it is blocked.
    bool holding = false, held = false;
    onNotify = [&] {
        std::unique_lock lock(gateMutex);
        if (!holding)
            return;
        held = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return !holding; });
    };
    startWatching();
    {
        std::lock_guard lock(gateMutex);
        // Set only after watching has begun, since the report of the start would otherwise be held
        // as well.
        holding = true;
    }
    makeFile(r + "/busy/first");
    {
        std::unique_lock lock(gateMutex);
        // The flood may begin only when the watcher's thread is stuck, or it would go on emptying
        // the queue.
        ASSERT_TRUE(gateChanged.wait_for(lock, 30s, [&] { return held; }));
    }
    // Each file gives a creation and a removal event in the same folder.
    for (long index = 0; index < limit / 2 + 100; ++index) {
        // With a limit of 16384 this makes 8292 files and so at least 16584 events, 200 more than
        // the queue holds.
        std::string path = r + "/busy/f" + std::to_string(index);
        int descriptor = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        unlink(path.c_str());
    }
    std::filesystem::create_directories(r + "/missed/deep"); // its creation is lost with the overflow
    {
        std::lock_guard lock(gateMutex);
        holding = false;
    }
    gateChanged.notify_all();

    // After an overflow nobody knows which events were lost, so both roots count as changed and
    // the trees are searched again, which is how `missed/deep` gets its watch.
    ASSERT_TRUE(waitUntil([&] { return collected.contains(r) && collected.contains(w); }));
    ASSERT_TRUE(waitForWatch(r + "/missed/deep"));
    collected.clear();
    makeFile(r + "/missed/deep/file");
    ASSERT_TRUE(waitForKey(r + "/missed/deep"));
}

TEST_F(WatcherTest, DestroyingAWatcherThatIsWatchingReturns) {
    std::filesystem::create_directories(r + "/a/b");
    startWatching();
    // The watcher's thread may be waiting for events here, and destroying the watcher has to wake
    // and end it. A hang is the failure this test looks for, and the write afterwards must go
    // unanswered.
    watcher.reset();
    makeFile(r + "/a/b/file");
}

} // namespace
