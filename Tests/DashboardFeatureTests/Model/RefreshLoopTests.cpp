// The coalescing refresh loop and the main loop's sleeps, on a real session service over real git,
// with readings held on their worker by the gate and the clock moved by hand.

#include "CorvantaData/Platform/AppSettings.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::processEventsUntil;

// Shows how overlapping refresh requests are folded into readings and how long the main loop
// sleeps between rounds. A test closes the gate, places requests, waits with `holding` until a
// reading is stuck on its worker, looks at the model's task state, then opens the gate and pumps
// events until the callers have returned. The gate's recorded calls then tell how many readings
// ran and what each was asked to read. A held reading cannot finish, so the gate has to be opened
// before a test waits for its callers. The rig stands apart from the fixture so that the table
// test can build a fresh one per case.
struct LoopRig {
    testing::DashboardRig rig;
    Repository alpha = rig.makeRepository("alpha");
    Repository beta = rig.makeRepository("beta");
    std::unique_ptr<DashboardModel> model = rig.model();
    std::vector<std::string> returned; // callers in the order they returned, with the passes seen then

    // A caller that notes when its refresh returned.
    QCoro::Task<> caller(std::string name, std::optional<std::string> forcing, bool panes) {
        // QCoro tasks start at once, so the request is already placed when `caller` hands back its
        // task; the tests look at the queue right after the call. The arguments are taken by value
        // because the coroutine outlives the call expression.
        auto refreshing = model->refresh(std::move(forcing), panes);
        co_await refreshing;
        returned.push_back(name + " after " + std::to_string(rig.gate->count()));
    }
    // Counts readings that have reached the gate. A queued reading is not among them, so one
    // running and one queued reading still give 1.
    bool holding(int readings) {
        return processEventsUntil([&] { return rig.gate->waiting() == readings; });
    }
    // Both slots have to be empty: with nothing running, a queued reading would still be work to
    // come and could change the counts a test is about to check.
    bool idle() {
        return processEventsUntil([&] { return !model->refreshTask() && !model->queuedRefresh(); });
    }
};

struct RefreshLoop : ::testing::Test, LoopRig {};

TEST_F(RefreshLoop, OneReadingRunsOneWaitsAndEveryLaterCallerJoinsTheWaitingOne) {
    rig.gate->close();
    auto first = caller("first", std::nullopt, false);
    ASSERT_TRUE(holding(1));
    auto running = model->refreshTask();
    ASSERT_TRUE(running);
    EXPECT_FALSE(model->queuedRefresh());
    EXPECT_EQ(model->readingTaskID(), running->id());
    // Code outside the reading (here the test, while the reading waits on its worker) is not inside it.
    EXPECT_NE(model->executingTask(), model->readingTaskID());

    // Placed while the first reading is held, so the wish to force alpha cannot join that reading
    // and has to wait for the next.
    auto second = caller("second", alpha.path, false);
    auto queued = model->queuedRefresh();
    ASSERT_TRUE(queued);
    auto third = caller("third", std::nullopt, true);
    auto fourth = caller("fourth", std::nullopt, false);
    EXPECT_EQ(model->queuedRefresh(), queued) << "later callers join the waiting reading";
    EXPECT_EQ(model->refreshTask(), running);
    // Only the second caller forced a repository; the third and fourth add nothing to the set.
    EXPECT_EQ(model->pendingForces(), std::set<std::string>{alpha.path});
    // The third caller's wish for panes outlasts the fourth caller's request without one.
    EXPECT_TRUE(model->pendingPaneRead());

    rig.gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return returned.size() == 4; }));
    // The number is the gate's count when the caller returned: the first comes back after its own
    // reading, without waiting for the queued one that serves the other three.
    EXPECT_EQ(returned, (std::vector<std::string>{"first after 1", "second after 2", "third after 2",
                                                  "fourth after 2"}));
    ASSERT_TRUE(idle());
    auto calls = rig.gate->calls();
    ASSERT_EQ(calls.size(), 2u) << "one queued reading served every waiting caller";
    // The first reading took the wishes of its start; the queued one those made while it ran.
    EXPECT_TRUE(calls[0].scope.isAll());
    EXPECT_TRUE(calls[0].readingPanes); // panes are wished for at creation
    EXPECT_TRUE(calls[1].scope.includes(alpha.path));
    EXPECT_TRUE(calls[1].readingPanes) << "a pane read asked by any caller is done";
    EXPECT_FALSE(model->readingTaskID());
    EXPECT_FALSE(model->followUpDue());
}

// Each case holds the first reading, places requests from outside, from inside or not at all, and
// compares the number of readings and their pane flags. The first flag is true throughout, because
// a new model already wishes for panes.
TEST_F(RefreshLoop, CoalescingCasesAsATable) {
    struct Case {
        const char* name;
        // What happens while the first reading is held on its worker.
        std::function<void(LoopRig&, std::vector<QCoro::Task<>>&)> during;
        // Whether a request is made by code running inside the reading (an observer of `groups`).
        bool requestFromInside;
        // Total for the case, with the held first reading counted in.
        std::size_t readings;
        std::vector<bool> panes; // per reading
    };
    const Case cases[] = {
        {"alone", [](LoopRig&, auto&) {}, false, 1, {true}},
        {"a request from inside marks a follow-up in the same reading",
         [](LoopRig&, auto&) {},
         true,
         2,
         {true, true}},
        {"a wish for panes is not undone by a later request without",
         [](LoopRig& test, auto& tasks) {
             // The order matters here: the plain request comes second and must leave the earlier
             // wish for panes standing.
             tasks.push_back(test.caller("panes", std::nullopt, true));
             tasks.push_back(test.caller("plain", std::nullopt, false));
         },
         false,
         2,
         {true, true}},
        {"a queued reading serves the follow-up from inside",
         [](LoopRig& test, auto& tasks) { tasks.push_back(test.caller("queued", std::nullopt, false)); },
         true,
         2,
         {true, true}},
        {"a burst costs one queued reading",
         [](LoopRig& test, auto& tasks) {
             // Six requests give two readings in all. None of them asks for panes and the first
             // reading has used up the wish made at creation, hence true, then false.
             for (int index = 0; index < 6; ++index)
                 tasks.push_back(test.caller("burst", std::nullopt, false));
         },
         false,
         2,
         {true, false}},
    };
    for (const auto& example : cases) {
        // A fresh rig per case, since the gate's call record and the wish for panes at creation
        // would otherwise carry over from the case before.
        LoopRig test;
        bool askedInside = false;
        bool insideReturnedAtOnce = false;
        std::vector<QCoro::Task<>> inside;
        if (example.requestFromInside)
            QObject::connect(test.model.get(), &DashboardModel::groupsChanged, test.model.get(), [&] {
                // The follow-up reading may change the groups again; without this guard each such
                // change would ask for one more reading.
                if (askedInside)
                    return;
                askedInside = true;
                inside.push_back(test.model->refresh(std::nullopt, true));
                // A request made inside the reading must not wait for it, as the reading would
                // then wait for itself. It only leaves its wish behind and returns, so the task is
                // ready here.
                insideReturnedAtOnce = inside.back().isReady();
            });
        test.rig.gate->close();
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(test.caller("first", std::nullopt, false));
        ASSERT_TRUE(test.holding(1)) << example.name;
        example.during(test, tasks);
        test.rig.gate->open();
        ASSERT_TRUE(processEventsUntil([&] {
            return std::all_of(tasks.begin(), tasks.end(), [](const auto& task) { return task.isReady(); });
        })) << example.name;
        ASSERT_TRUE(test.idle()) << example.name;
        auto calls = test.rig.gate->calls();
        EXPECT_EQ(calls.size(), example.readings) << example.name;
        std::vector<bool> panes;
        for (const auto& call : calls)
            panes.push_back(call.readingPanes);
        // In the case with both a queued caller and a request from inside, only the inner one asks
        // for panes. The second flag is still true, so the queued reading took over that wish and
        // no third reading was needed.
        EXPECT_EQ(panes, example.panes) << example.name;
        if (example.requestFromInside) {
            EXPECT_TRUE(askedInside) << example.name;
            EXPECT_TRUE(insideReturnedAtOnce) << example.name;
        }
        // The first caller returned after the last reading that ran in its task.
        EXPECT_EQ(test.returned.front().rfind("first after ", 0), 0u) << example.name;
    }
}

TEST_F(RefreshLoop, ACallerThatGoesAwayNeverCancelsNorShortensTheReading) {
    rig.gate->close();
    {
        auto dropped = model->refresh(std::nullopt, false);
        ASSERT_TRUE(holding(1));
    } // the caller's task is gone while the reading waits
    // The main loop is cancelled during its first reading: the reading finishes, the loop ends.
    std::stop_source stop;
    // The abandoned reading still holds the gate, so the loop's own first refresh is queued behind
    // it. The stop that follows therefore arrives before that refresh has begun.
    auto loop = model->poll(stop.get_token());
    stop.request_stop();
    EXPECT_FALSE(loop.isReady());
    rig.gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return loop.isReady(); }));
    EXPECT_TRUE(model->hasLoaded());
    ASSERT_TRUE(idle());
    EXPECT_EQ(rig.gate->count(), 2u) << "the running reading and the loop's queued one, nothing after";
    EXPECT_TRUE(rig.sleeps.empty());
}

// The base is 5 s; a hidden window or battery power makes it 60 s, both together 300 s. The stored
// setting counts only while the window is visible, and on battery only above the base: 10 gives
// 60, 120 gives 120. Zero, negative numbers and values that are no number fall back to the base.
TEST_F(RefreshLoop, SleepsFollowTheSettingTheWindowAndTheBattery) {
    struct Case {
        bool visible;
        bool battery;
        // No value means the key is unset, which differs from a stored JSON null; both give the
        // base.
        std::optional<UserDefaults::Value> stored;
        std::int64_t seconds;
    };
    using Json = UserDefaults::Value;
    const Case cases[] = {
        {true, false, std::nullopt, 5},
        {true, false, Json(0), 5},
        {true, false, Json(-3), 5},
        {true, false, Json(10), 10},
        {true, false, Json("abc"), 5},
        {true, false, Json::array({1, 2}), 5},
        {true, false, Json::object({{"a", 1}}), 5},
        {true, false, Json(nullptr), 5},
        {true, true, std::nullopt, 60},
        {true, true, Json(10), 60},
        {true, true, Json(120), 120},
        {true, true, Json("abc"), 60},
        {false, false, Json(10), 60},
        {false, false, Json(120), 60},
        {false, true, Json(10), 300},
        {false, true, Json(900), 300},
    };
    for (const auto& example : cases) {
        rig.defaults->set(AppSettings::pollIntervalKey, example.stored);
        model->setWindowVisible(example.visible);
        // The flag is copied into the function, which the model keeps beyond this round of the
        // loop.
        model->setIsOnBattery([battery = example.battery] { return battery; });
        EXPECT_EQ(model->pollSleepSeconds(), example.seconds)
            << example.visible << example.battery << (example.stored ? example.stored->dump() : "unset");
    }
}

TEST_F(RefreshLoop, TheMainLoopSleepsOnTheHandMovedClockAndReadsTheSettingEachRound) {
    std::stop_source stop;
    auto loop = model->poll(stop.get_token());
    ASSERT_TRUE(processEventsUntil([&] { return rig.sleeps.size() == 1; }));
    EXPECT_EQ(rig.sleeps[0], 5);
    auto calls = rig.gate->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].readingPanes);
    EXPECT_FALSE(calls[1].readingPanes) << "after the first reading the loop never asks for panes itself";

    rig.defaults->set(AppSettings::pollIntervalKey, 10);
    // Four of the five seconds: one short of the deadline, though the stored setting has already
    // changed to 10.
    rig.clock.advanceAndDeliver(4);
    // Gives a loop that woke too early the chance to start a reading, so the count below would
    // show it.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.gate->count(), 2u) << "still asleep";
    rig.clock.advanceAndDeliver(1);
    ASSERT_TRUE(processEventsUntil([&] { return rig.sleeps.size() == 2; }));
    EXPECT_EQ(rig.gate->count(), 3u);
    // The new setting did not alter the sleep under way, which ended after 5 s; it is used for the
    // next one.
    EXPECT_EQ(rig.sleeps[1], 10);

    // Cancelled during a reading: the reading finishes and the loop ends without sleeping again.
    rig.gate->close();
    // The gate was closed before the sleep ran out, so the reading that follows is caught on its
    // worker and the stop falls inside it.
    rig.clock.advanceAndDeliver(10);
    ASSERT_TRUE(holding(1));
    stop.request_stop();
    rig.gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return loop.isReady(); }));
    EXPECT_EQ(rig.gate->count(), 4u);
    EXPECT_EQ(rig.sleeps.size(), 2u);
}

TEST_F(RefreshLoop, CancellingTheLoopDuringASleepEndsItWithoutAnotherReading) {
    std::stop_source stop;
    auto loop = model->poll(stop.get_token());
    ASSERT_TRUE(processEventsUntil([&] { return rig.sleeps.size() == 1; }));
    // The clock is not moved after this, so the stop itself has to wake the sleep.
    stop.request_stop();
    ASSERT_TRUE(processEventsUntil([&] { return loop.isReady(); }));
    EXPECT_EQ(rig.gate->count(), 2u);
    EXPECT_EQ(rig.clock.pending(), 0) << "the sleep's deadline was let go";
}

TEST_F(RefreshLoop, RefreshSelectedForcesTheSelectedRepositoryAndReadsPanes) {
    testing::await(model->refresh(std::nullopt, false));
    testing::await(model->refresh(std::nullopt, false)); // stamps every repository's read date
    testing::await(model->refreshSelected());            // nothing selected: no force, still panes
    model->setSelection(model->groups()[0].items[0]);
    auto selected = model->groups()[0].repository.path;
    const auto row = model->groups()[0].items[0].worktree.path;
    // Far ahead of the clock, so the row's stack is not due by itself and only the force can bring
    // the time forward.
    const auto later = rig.clock.now.adding(100000);
    model->setNextStackDerivation({{row, later}});
    testing::await(model->refreshSelected());
    auto calls = rig.gate->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[2].readingPanes);
    // The clock has not moved since both repositories were read, so neither is due and nothing is
    // forced: the scope is empty, yet panes are read.
    EXPECT_EQ(calls[2].scope, GitReadScope::only({}));
    EXPECT_TRUE(calls[3].readingPanes);
    EXPECT_TRUE(calls[3].scope.includes(selected));
    // Forced, its rows' stacks are due again, and derived afresh in the same pass.
    EXPECT_LT(model->nextStackDerivation().at(row), later);
}

TEST_F(RefreshLoop, RefreshingARepositoryOfflineSaysSoAndStillForgetsListingsAndRefreshes) {
    // Both repositories get a listing stamp, so that alpha's can show that only the refreshed
    // repository's listing is forgotten.
    rig.store.updatePersisting([&](AppMetadata& record) {
        record.fetchedAt["list#" + beta.path + "#open"] = Date::now();
        record.fetchedAt["list#" + alpha.path + "#open"] = Date::now();
    });
    // After two passes no repository is due, which leaves the forced one alone in the scope of the
    // third.
    testing::await(model->refresh(std::nullopt, false));
    testing::await(model->refresh(std::nullopt, false));
    rig.online = false;
    testing::await(model->refreshRepository(beta.path));
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_EQ(rig.errors.entries()[0].message,
              "Refreshing pull requests needs the network, and there is no route to the network right now.");
    auto record = rig.store.load();
    EXPECT_FALSE(record.fetchedAt.contains("list#" + beta.path + "#open"));
    EXPECT_TRUE(record.fetchedAt.contains("list#" + alpha.path + "#open"));
    auto calls = rig.gate->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].scope, GitReadScope::only({beta.path}));
    EXPECT_TRUE(calls[2].readingPanes);
}

} // namespace
} // namespace corvanta
