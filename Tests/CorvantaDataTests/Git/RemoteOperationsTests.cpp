/*
 * Exercises the per-repository queue behind RemoteOperations::shared(), mostly by racing threads
 * for one key and comparing the order in which their bodies logged. A Holder occupies the key
 * first, further callers are started one by one, and waitForWaiters confirms that each is queued
 * before the next starts, so the expected order does not depend on the scheduler. Releasing the
 * Holder lets the queue drain, and the log is read after every thread is joined. The queue is
 * shared by the whole process, so the tests with made-up keys each use their own.
 */
#include "CorvantaData/Git/RemoteOperations.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// An event log shared by the operations of a test.
class Events {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so a caller can compare or iterate it without holding
    // the mutex.
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Spins until exactly this many callers are queued behind the running operation, which is itself
// not counted: with A running and B queued the count is 1. A key without a count gives nullopt,
// which differs from every number, so the loop goes on. There is no time limit, so the count asked
// for must be one that will be reached and will stay.
void waitForWaiters(const std::string& key, std::size_t count) {
    while (RemoteOperations::shared().waiterCount(key) != count)
        std::this_thread::yield();
}

// A first operation that holds the repository until released.
struct Holder {
    std::promise<void> started;
    std::promise<void> release;
    std::thread thread;

    // The key is copied into the thread but the log is held by reference, so declare the Events
    // before the Holder.
    Holder(const std::string& key, Events& events) {
        auto releaseSignal = release.get_future().share();
        thread = std::thread([this, key, &events, releaseSignal] {
            RemoteOperations::shared().run(key, [&] {
                events.add("A start");
                // Signalled from inside the operation and after the log entry, so once the
                // constructor returns the key is taken and "A start" is the first event.
                started.set_value();
                releaseSignal.wait();
                events.add("A end");
            });
        });
        started.get_future().wait();
    }
    // Call this exactly once before the Holder goes away: a second set_value throws, and
    // destroying a thread that is still joinable ends the process.
    void finish() {
        release.set_value();
        thread.join();
    }
};

TEST(RemoteOperations, OneRepositoryKeyForAllItsWorktreesAndLinks) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    auto other = sandbox.makeRepository("other");
    RecordedClient recorded;
    auto& client = recorded.client;
    client.createWorktree(repository, "w", sandbox / "w", "main");
    std::filesystem::create_directory_symlink(sandbox / "w", sandbox / "link");
    std::filesystem::create_directories(repository.path + "/sub");

    // The key is the git directory that a main checkout shares with its linked worktrees, so the
    // worktree, a link to it and a subfolder all end up in one queue.
    auto key = client.remoteOperationKey(repository.path);
    EXPECT_EQ(key, repository.path + "/.git");
    EXPECT_EQ(client.remoteOperationKey(sandbox / "w"), key);
    EXPECT_EQ(client.remoteOperationKey(sandbox / "link"), key);
    EXPECT_EQ(client.remoteOperationKey(repository.path + "/sub"), key);
    EXPECT_NE(client.remoteOperationKey(other.path), key);
    EXPECT_EQ(recorded.runner->gitWords().back(),
              (std::vector<std::string>{"rev-parse", "--path-format=absolute", "--git-common-dir"}));
}

TEST(RemoteOperations, FetchesAndPullsRunOneAtATimeInArrivalOrder) {
    GitSandbox sandbox;
    auto remote = sandbox.makeBareRemote("remote.git");
    auto seed = sandbox.makeRepository("seed");
    sandbox.git(seed.path, {"remote", "add", "origin", remote});
    sandbox.git(seed.path, {"push", "-q", "origin", "main", "main:side"});
    auto clone = sandbox.cloneRepository(remote, "clone");
    RecordedClient recorded;
    auto& client = recorded.client;
    client.createWorktree(clone, "local-side", sandbox / "side", std::nullopt);
    // The new branch needs an upstream, or the plain pull below would not know what to merge.
    sandbox.git(sandbox / "side", {"branch", "-q", "--set-upstream-to=origin/side"});
    // Pushed to both branches after the clone was made, so the clone is behind on main and on
    // side, and the heads checked at the end show that the operations really ran.
    auto pushed = sandbox.commitFile(seed.path, "new", "n", "New");
    sandbox.git(seed.path, {"push", "-q", "origin", "main", "main:side"});

    auto key = client.remoteOperationKey(clone.path);
    Events events;
    Holder first(key, events);
    // B pulls in the linked worktree, C fetches in the main checkout: both queue behind A.
    std::thread second([&] {
        client.withRemoteOperation(sandbox / "side", [&] {
            events.add("B start");
            client.checked({"pull", "--ff-only"}, sandbox / "side");
            events.add("B end");
        });
    });
    // C may start only once B is in line; otherwise either could arrive first.
    waitForWaiters(key, 1);
    std::thread third([&] {
        client.withRemoteOperation(clone.path, [&] {
            events.add("C start");
            client.fetch(clone.path);
            events.add("C end");
        });
    });
    waitForWaiters(key, 2);
    first.finish();
    second.join();
    third.join();

    EXPECT_EQ(events.all(),
              (std::vector<std::string>{"A start", "A end", "B start", "B end", "C start", "C end"}));
    EXPECT_EQ(sandbox.head(sandbox / "side"), pushed);
    EXPECT_EQ(sandbox.head(clone.path, "origin/main"), pushed);
    EXPECT_EQ(RemoteOperations::shared().waiterCount(key), std::nullopt);
}

TEST(RemoteOperations, AFailingOperationHandsOverAndItsErrorReachesTheCaller) {
    const std::string key = "/queue/failing";
    Events events;
    Holder first(key, events);
    std::promise<std::string> secondError;
    std::thread second([&] {
        try {
            // The body only throws, so its return type would be deduced as void; spelling out int
            // covers an error leaving a call that should give a value.
            RemoteOperations::shared().run(key, [&]() -> int {
                events.add("B runs");
                throw std::runtime_error("B failed");
            });
        } catch (const std::runtime_error& error) {
            secondError.set_value(error.what());
        }
    });
    waitForWaiters(key, 1);
    std::thread third([&] {
        EXPECT_EQ(RemoteOperations::shared().run(key,
                                                 [&] {
                                                     events.add("C runs");
                                                     return 7;
                                                 }),
                  7);
    });
    waitForWaiters(key, 2);
    first.finish();
    second.join();
    third.join();
    // The catch block filled the promise before the thread was joined, so get does not block here.
    EXPECT_EQ(secondError.get_future().get(), "B failed");
    EXPECT_EQ(events.all(), (std::vector<std::string>{"A start", "A end", "B runs", "C runs"}));
}

TEST(RemoteOperations, ACallerCancelledWhileWaitingNeverRunsAndKeepsItsPlace) {
    const std::string key = "/queue/cancelled";
    Events events;
    Holder first(key, events);
    std::stop_source cancel;
    std::atomic<bool> cancelled = false;
    std::thread second([&] {
        try {
            RemoteOperations::shared().run(
                key, [&] { events.add("B runs"); }, cancel.get_token());
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    waitForWaiters(key, 1);
    std::thread third([&] { RemoteOperations::shared().run(key, [&] { events.add("C runs"); }); });
    waitForWaiters(key, 2);
    // B is stopped while A still holds the key. B's call ends in CancellationError without running
    // its body, and C behind it still gets its turn.
    cancel.request_stop();
    // Still in line: the cancelled caller neither leaves nor overtakes anyone.
    EXPECT_EQ(RemoteOperations::shared().waiterCount(key), 2u);
    first.finish();
    second.join();
    third.join();
    EXPECT_TRUE(cancelled);
    auto all = events.all();
    EXPECT_EQ(std::count(all.begin(), all.end(), "B runs"), 0);
    EXPECT_EQ(all, (std::vector<std::string>{"A start", "A end", "C runs"}));
    EXPECT_EQ(RemoteOperations::shared().waiterCount(key), std::nullopt);
}

TEST(RemoteOperations, AlreadyCancelledAtAnIdleRepositoryThrowsAndFreesIt) {
    const std::string key = "/queue/idle";
    std::stop_source cancel;
    cancel.request_stop();
    bool ran = false;
    EXPECT_THROW(RemoteOperations::shared().run(
                     key, [&] { ran = true; }, cancel.get_token()),
                 CancellationError);
    EXPECT_FALSE(ran);
    EXPECT_EQ(RemoteOperations::shared().waiterCount(key), std::nullopt);
    // Runs on the same thread after the cancelled call: if that call had kept the key, this one
    // could not return 3.
    EXPECT_EQ(RemoteOperations::shared().run(key, [] { return 3; }), 3);
}

TEST(RemoteOperations, DifferentRepositoriesDoNotWaitForEachOther) {
    Events events;
    Holder first("/queue/one", events);
    // Called while A still holds the other key and before finish, so a queue common to both keys
    // would hang the test here.
    EXPECT_EQ(RemoteOperations::shared().run("/queue/two", [] { return std::string("done"); }), "done");
    first.finish();
}

TEST(RemoteOperations, APathOutsideAnyRepositoryQueuesNothing) {
    GitSandbox sandbox;
    RecordedClient recorded;
    bool ran = false;
    try {
        recorded.client.withRemoteOperation(sandbox.folder().string(), [&] { ran = true; });
        FAIL();
    } catch (const CommandError& error) {
        // The failed command is the key lookup itself, which shows that the error came before
        // there was a key to queue under.
        EXPECT_EQ(error.command, "git rev-parse --path-format=absolute --git-common-dir");
    }
    EXPECT_FALSE(ran);
}

TEST(RemoteOperationsDeathTest, ANestedCallForTheSameRepositoryIsCaught) {
    // This style runs the death test in a freshly executed process instead of a bare fork, which
    // matters in a program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner call would wait for the outer one, which cannot end before the inner returns; the
    // process is expected to die with this message instead of hanging.
    EXPECT_DEATH(RemoteOperations::shared().run(
                     "/queue/nested", [] { RemoteOperations::shared().run("/queue/nested", [] {}); }),
                 "waits for its own repository");
}

} // namespace
