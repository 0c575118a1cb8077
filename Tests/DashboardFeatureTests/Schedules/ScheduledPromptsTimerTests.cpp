// The scheduler's wall-clock timer: where it is armed, that it fires into `runDue()` on the real
// timer descriptor, also after the clock jumps, and that a model gone fires nothing.

#include "DashboardFeatureTests/Schedules/ScheduleRig.h"

#include <ctime>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::ScheduleRig;

Date at(const char* text) {
    return *Date::fromIso8601(text);
}

TEST(ScheduledPromptsTimer, ItWaitsForTheEarliestEnabledRunAndIsReplacedByEveryTrigger) {
    ScheduleRig rig;
    auto soon = rig.prompt("soon", rig.clock.adding(600));
    soon.isEnabled = false;
    auto later = rig.prompt("later", rig.clock.adding(1200));
    auto never = rig.prompt("never");
    rig.storeDirectly({soon, later, never});
    // Made with the stored prompts, it arms nothing until a trigger or a write.
    EXPECT_EQ(rig.model->timerFireDate(), std::nullopt);

    QSignalSpy timers(rig.model.get(), &ScheduledPromptsModel::timerChanged);
    testing::await(rig.model->runDue());
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_EQ(rig.model->timerFireDate(), rig.clock.adding(1200));
    EXPECT_GE(timers.count(), 1);

    // A trigger with nothing due (a clock change) still arms a fresh timer.
    auto before = timers.count();
    testing::await(rig.model->runDue());
    EXPECT_GT(timers.count(), before);
    EXPECT_EQ(rig.model->timerFireDate(), rig.clock.adding(1200));

    rig.model->remove(later);
    EXPECT_EQ(rig.model->timerFireDate(), std::nullopt);
}

TEST(ScheduledPromptsTimer, APastMomentFiresIntoRunDueOnTheNextTurn) {
    ScheduleRig rig;
    auto waiting = rig.prompt("waiting", rig.clock.adding(60));
    rig.storeDirectly({waiting});
    ASSERT_TRUE(rig.model->save(waiting));
    ASSERT_EQ(rig.model->timerFireDate(), rig.clock.adding(60));

    rig.clock = rig.clock.adding(3600); // the machine slept past it
    // Armed again on the moved clock, the moment lies in the past.
    auto renamed = waiting;
    renamed.name = "waited";
    ASSERT_TRUE(rig.model->save(renamed));
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.calls.size() == 1; }));
    EXPECT_EQ(rig.calls[0].name, "waited");
    EXPECT_EQ(rig.calls[0].due, waiting.nextRun);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !rig.model->runningID(); }));
    EXPECT_EQ(rig.model->timerFireDate(), Date::fromUtc(2026, 12, 15, 9));
}

// Sets the kernel's real-time clock to the time it reads: a setting of the clock, as a suspend or a
// time synchronisation makes one, without moving the machine's time. False without the right.
bool setClockToItsReading() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return clock_settime(CLOCK_REALTIME, &now) == 0;
}

TEST(ScheduledPromptsTimer, AClockThatJumpsPastTheMomentFiresTheTimer) {
    ScheduleRig rig;
    auto waiting = rig.prompt("waiting", rig.clock.adding(3600));
    rig.storeDirectly({waiting});
    testing::await(rig.model->runDue());
    ASSERT_EQ(rig.model->timerFireDate(), rig.clock.adding(3600));

    rig.clock = rig.clock.adding(7200);
    if (!setClockToItsReading())
        GTEST_SKIP() << "this process may not set the clock (no CAP_SYS_TIME): the jump is untested here";
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.calls.size() == 1; }));
    EXPECT_EQ(rig.calls[0].due, waiting.nextRun);
}

TEST(ScheduledPromptsTimer, AModelGoneBeforeItsTimerFiresRunsNothing) {
    ScheduleRig rig;
    auto due = rig.prompt("due", rig.clock.adding(-60));
    rig.storeDirectly({due});
    auto renamed = due;
    renamed.name = "renamed";
    ASSERT_TRUE(rig.model->save(renamed)); // armed in the past: fires on the next turn
    rig.model->runDueLater();
    rig.model.reset();

    // A timer armed after the model's, at the same moment, shows the turn has passed.
    bool passed = false;
    WallClockTimer witness(
        Date::now().adding(-60), [] { return Date::now(); }, [&] { passed = true; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return passed; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_EQ(rig.storedPrompt(due.id)->lastRun, std::nullopt);
}

TEST(ScheduledPromptsTimer, AfterARunAcrossAChangeOfTheClocksItWaitsForTheNextWallTime) {
    using Frequency = PromptSchedule::Frequency;
    struct Case {
        const char* name;
        Frequency frequency;
        const char* due;   // the stored next run
        const char* start; // the clock when the run starts
        const char* rearm; // the timer afterwards
    };
    // Berlin at 02:30: on 29 March 2026 02:00 jumps to 03:00; on 25 October 03:00 goes back to 02:00.
    const std::vector<Case> cases{
        {"into the spring gap: its end", Frequency::daily, "2026-03-28T01:30:00Z", "2026-03-28T01:30:05Z",
         "2026-03-29T01:00:00Z"},
        {"out of the gap: summer time", Frequency::daily, "2026-03-29T01:00:00Z", "2026-03-29T01:00:05Z",
         "2026-03-30T00:30:00Z"},
        {"weekly into the gap", Frequency::weekly, "2026-03-22T01:30:00Z", "2026-03-22T01:30:05Z",
         "2026-03-29T01:00:00Z"},
        {"slept across the gap: once, from the wake", Frequency::daily, "2026-03-28T01:30:00Z",
         "2026-03-30T12:00:00Z", "2026-03-31T00:30:00Z"},
        {"into the repeated hour: its first 02:30", Frequency::daily, "2026-10-24T00:30:00Z",
         "2026-10-24T00:30:05Z", "2026-10-25T00:30:00Z"},
        {"at the first 02:30: not the second", Frequency::daily, "2026-10-25T00:30:00Z",
         "2026-10-25T00:30:05Z", "2026-10-26T01:30:00Z"},
    };
    for (const auto& test : cases) {
        ScheduleRig rig;
        auto prompt = rig.prompt("night", at(test.due), 2);
        prompt.schedule.minute = 30;
        prompt.schedule.frequency = test.frequency;
        prompt.schedule.weekday = 1; // Sunday
        prompt.schedule.timeZoneIdentifier = "Europe/Berlin";
        rig.storeDirectly({prompt});
        rig.clock = at(test.start);

        testing::await(rig.model->runDue());

        ASSERT_EQ(rig.calls.size(), 1u) << test.name;
        EXPECT_EQ(rig.calls[0].due, at(test.due)) << test.name;
        EXPECT_EQ(rig.model->timerFireDate(), at(test.rearm)) << test.name;
        EXPECT_EQ(rig.storedPrompt(prompt.id)->nextRun, at(test.rearm)) << test.name;
    }
}

} // namespace
} // namespace corvanta
