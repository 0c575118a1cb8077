/*
 * Checks that writes to a defaults store come out as change signals: a watched key signals when
 * its value really changes, and a callback tied to a context object stops with it. The tests write
 * to the store directly, and a write from a worker reaches the main thread through its event loop.
 */
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::processEventsUntil;

TEST(ObservableDefaults, SignalsEachRealChangeOfAWatchedKeyAndNothingForEqualValues) {
    application();
    InMemoryUserDefaults store;
    store.set("counter", UserDefaults::Value(1));
    ObservableDefaults defaults(store);
    QStringList changed;
    QObject::connect(&defaults, &ObservableDefaults::changed, [&](const QString& key) { changed << key; });
    defaults.watch("counter");

    store.set("counter", UserDefaults::Value(1)); // equal: nothing
    store.set("other", UserDefaults::Value("x")); // not watched
    EXPECT_TRUE(changed.isEmpty());
    store.set("counter", UserDefaults::Value(2));
    store.set("counter", UserDefaults::Value(3));
    store.remove("counter");
    store.remove("counter");
    // From 1 the key goes to 2, to 3 and away, which makes three changes; the second removal finds
    // nothing and adds no fourth.
    EXPECT_EQ(changed, (QStringList{"counter", "counter", "counter"}));
}

TEST(ObservableDefaults, OnChangeRunsForItsKeyOnlyWhileItsContextLives) {
    application();
    InMemoryUserDefaults store;
    ObservableDefaults defaults(store);
    int requests = 0;
    auto context = std::make_unique<QObject>();
    defaults.onChange("browserRequest", context.get(), [&] { ++requests; });
    store.set("browserRequest", UserDefaults::Value(1));
    store.set("browserAddress", UserDefaults::Value("x"));
    EXPECT_EQ(requests, 1);
    context.reset();
    // A real change, 1 to 2, yet the count stays at 1 because the context is gone.
    store.set("browserRequest", UserDefaults::Value(2));
    EXPECT_EQ(requests, 1);
}

TEST(ObservableDefaults, AChangeMadeOnAWorkerIsSignalledOnTheMainThread) {
    auto& app = application();
    InMemoryUserDefaults store;
    ObservableDefaults defaults(store);
    std::vector<bool> onMain;
    defaults.onChange("key", &defaults, [&] { onMain.push_back(QThread::currentThread() == app.thread()); });
    std::thread worker([&] { store.set("key", UserDefaults::Value(true)); });
    // Joining first makes sure the write is over, so an empty list below means the signal is
    // waiting, not that the worker was slow.
    worker.join();
    EXPECT_TRUE(onMain.empty()); // not before the main thread's event loop runs
    ASSERT_TRUE(processEventsUntil([&] { return !onMain.empty(); }));
    EXPECT_EQ(onMain, std::vector<bool>{true});
}
