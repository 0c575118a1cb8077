// Saving and deleting prompts: when a save moves the pending run, what it refuses, and how a write
// that keeps failing is reported.

#include "DashboardFeatureTests/Schedules/ScheduleRig.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::ScheduleRig;

TEST(ScheduledPromptsSave, ANewPromptIsStoredLastWithItsNextRunAndArmsTheTimer) {
    ScheduleRig rig;
    auto old = rig.prompt("old", rig.clock.adding(7200), 10);
    rig.storeDirectly({old});
    // It has no next run yet, so the one found in the document below was worked out by the save
    // from the 09:00 schedule.
    auto made = rig.prompt("new", std::nullopt, 9);
    // For a prompt not stored before, the caller's value is taken over. Once a stored copy exists,
    // that copy's value wins, as the next test shows.
    made.lastError = "kept from the caller";

    EXPECT_TRUE(rig.model->save(made));
    auto stored = rig.storedPrompt(made.id);
    ASSERT_TRUE(stored);
    // The rig's clock stands on 14 December, at 10:00 UTC or later but before 11:00. A 09:00 or
    // 10:00 schedule therefore lands on the 15th, and an 11:00 one still on the 14th.
    EXPECT_EQ(stored->nextRun, Date::fromUtc(2026, 12, 15, 9));
    EXPECT_EQ(stored->lastError, "kept from the caller");
    EXPECT_EQ(rig.storedNames(), (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(rig.model->prompts(), rig.store.loadFromDisk().scheduledPrompts);
    // The older prompt is due two hours from now, before the new one's 09:00 tomorrow, so the
    // timer stays with the older one.
    EXPECT_EQ(rig.model->timerFireDate(), rig.clock.adding(7200));

    // Saving the older one again moves it to the end.
    EXPECT_TRUE(rig.model->save(old));
    EXPECT_EQ(rig.storedNames(), (std::vector<std::string>{"new", "old"}));
}

// The save compares the edited prompt with the stored one. A changed schedule or a changed switch
// recomputes the next run from now, and other edits leave it alone, even when it is empty.
TEST(ScheduledPromptsSave, OnlyANewScheduleOrSwitchMovesThePendingRun) {
    struct Case {
        const char* name;
        std::function<void(ScheduledPrompt&)> edit;
        std::optional<Date> storedNextRun;
        std::optional<Date> expectedNextRun;
    };
    auto pending = Date::fromUtc(2026, 12, 20, 9); // deliberately not the schedule's next run
    auto fromNow9 = Date::fromUtc(2026, 12, 15, 9);
    auto fromNow10 = Date::fromUtc(2026, 12, 15, 10);
    // Nine o'clock in Berlin is 08:00 UTC in December, so a new zone moves the run although the
    // hour stays the same. Switching off also recomputes the run, but a disabled prompt neither
    // starts nor arms the timer.
    const std::vector<Case> cases{
        {"renamed", [](ScheduledPrompt& p) { p.name = "renamed"; }, pending, pending},
        {"new prompt text, agent, model and effort",
         [](ScheduledPrompt& p) {
             p.prompt = "Something else";
             p.agent = AgentKind::codexCLI;
             p.model = "gpt-5";
             p.effort = "high";
         },
         pending, pending},
        {"new hour", [](ScheduledPrompt& p) { p.schedule.hour = 10; }, pending, fromNow10},
        {"new zone, same hour", [](ScheduledPrompt& p) { p.schedule.timeZoneIdentifier = "Europe/Berlin"; },
         pending, Date::fromUtc(2026, 12, 15, 8)},
        {"switched off", [](ScheduledPrompt& p) { p.isEnabled = false; }, pending, fromNow9},
        {"unchanged, without a next run", [](ScheduledPrompt&) {}, std::nullopt, std::nullopt},
        {"renamed, without a next run", [](ScheduledPrompt& p) { p.name = "x"; }, std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        ScheduleRig rig;
        auto stored = rig.prompt("nightly", test.storedNextRun);
        // The scheduler's fields all hold values here, so a save that lost one of them would show.
        stored.lastRun = Date::fromUtc(2026, 12, 13, 9);
        stored.lastSession = "the last session";
        stored.lastError = "the last failure";
        rig.storeDirectly({stored});

        auto edited = stored;
        test.edit(edited);
        // What the editor passes for the scheduler's own fields is ignored.
        edited.nextRun = Date::fromUtc(2030, 1, 1);
        // Each of these differs from the stored value, so the comparisons below fail if the save
        // takes over the editor's copy.
        edited.lastRun = std::nullopt;
        edited.lastSession = "edited";
        edited.lastError = std::nullopt;
        ASSERT_TRUE(rig.model->save(edited)) << test.name;

        auto saved = rig.storedPrompt(stored.id);
        ASSERT_TRUE(saved) << test.name;
        EXPECT_EQ(saved->nextRun, test.expectedNextRun) << test.name;
        EXPECT_EQ(saved->lastRun, stored.lastRun) << test.name;
        EXPECT_EQ(saved->lastSession, stored.lastSession) << test.name;
        EXPECT_EQ(saved->lastError, stored.lastError) << test.name;
        // The counterpart to the checks above: the editor's own fields do have to be written.
        EXPECT_EQ(saved->name, edited.name) << test.name;
    }

    // Switched back on: rescheduled from now, missed occurrences not caught up.
    ScheduleRig rig;
    // This run lies almost two weeks in the past. If it were kept, switching the prompt on would
    // make it due at once.
    auto off = rig.prompt("nightly", Date::fromUtc(2026, 12, 1, 9));
    off.isEnabled = false;
    rig.storeDirectly({off});
    auto on = off;
    on.isEnabled = true;
    ASSERT_TRUE(rig.model->save(on));
    EXPECT_EQ(rig.storedPrompt(off.id)->nextRun, Date::fromUtc(2026, 12, 15, 9));
}

// A refusal is told only by the return value. It is not a write failure, so it neither sets the
// model's error nor emits the signal.
TEST(ScheduledPromptsSave, APromptThatCannotRunIsRefusedWithoutWriting) {
    struct Case {
        const char* name;
        std::function<void(ScheduledPrompt&)> edit;
    };
    // Names and prompts made only of white space count as blank. The schedule is checked as a
    // whole: day 0 is refused although a daily schedule does not use the day.
    const std::vector<Case> cases{
        {"no repository", [](ScheduledPrompt& p) { p.repositoryPath.clear(); }},
        {"blank name", [](ScheduledPrompt& p) { p.name = " \n\t"; }},
        {"blank prompt", [](ScheduledPrompt& p) { p.prompt = "\n"; }},
        {"unknown zone", [](ScheduledPrompt& p) { p.schedule.timeZoneIdentifier = "Nowhere/Special"; }},
        {"hour out of range", [](ScheduledPrompt& p) { p.schedule.hour = 24; }},
        {"day out of range on a daily schedule", [](ScheduledPrompt& p) { p.schedule.day = 0; }},
    };
    for (const auto& test : cases) {
        ScheduleRig rig;
        auto existing = rig.prompt("existing", rig.clock.adding(60));
        rig.storeDirectly({existing});
        auto before = rig.store.loadFromDisk();
        auto refused = rig.prompt("refused");
        test.edit(refused);
        // The spy also catches an error that is set and cleared again within the save, which
        // reading the error afterwards would miss.
        QSignalSpy errors(rig.model.get(), &ScheduledPromptsModel::errorChanged);

        EXPECT_FALSE(rig.model->save(refused)) << test.name;
        EXPECT_EQ(rig.store.loadFromDisk(), before) << test.name;
        EXPECT_EQ(rig.model->error(), std::nullopt) << test.name;
        EXPECT_EQ(errors.count(), 0) << test.name;
    }
}

TEST(ScheduledPromptsSave, AWriteThatFailsTwiceSetsTheErrorReportsOnceAndArmsNoTimer) {
    ScheduleRig rig;
    // Five hours from now is after 11:00 today, so the prompt added below would take over the
    // timer if it were stored.
    auto kept = rig.prompt("kept", rig.clock.adding(5 * 3600));
    rig.storeDirectly({kept});
    // Storing directly arms nothing. This save arms the timer while writes still work, so there is
    // something for the failed save to leave in place.
    ASSERT_TRUE(rig.model->save(kept));
    ASSERT_EQ(rig.model->timerFireDate(), kept.nextRun);
    rig.blockWrites();
    QSignalSpy errorChanges(rig.model.get(), &ScheduledPromptsModel::errorChanged);

    auto added = rig.prompt("added", std::nullopt, 11); // earlier than the armed timer
    EXPECT_FALSE(rig.model->save(added));

    ASSERT_TRUE(rig.model->error());
    const auto& error = *rig.model->error();
    // Both attempts' descriptions, joined as the user reads them.
    const std::string prefix = "Could not save scheduled prompts: ";
    ASSERT_TRUE(error.starts_with(prefix)) << error;
    auto separator = error.find("; then again: ");
    ASSERT_NE(separator, std::string::npos) << error;
    // The first description is what lies between the prefix and the separator. The same obstacle
    // stops both attempts, so the text after the separator must equal it.
    auto first = error.substr(prefix.size(), separator - prefix.size());
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(error.substr(separator + std::string("; then again: ").size()), first);
    // Two attempts make one entry and one signal, because the failure is reported only after the
    // second attempt.
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_EQ(rig.errors.entries()[0].message, error);
    EXPECT_EQ(errorChanges.count(), 1);
    EXPECT_EQ(rig.model->prompts(), std::vector<ScheduledPrompt>{kept});
    // Nothing is armed for the prompt that was not stored.
    EXPECT_EQ(rig.model->timerFireDate(), kept.nextRun);

    // While the error stands, a trigger arms no timer at all.
    testing::await(rig.model->runDue());
    EXPECT_EQ(rig.model->timerFireDate(), std::nullopt);
    // Every write that fails twice is reported on its own.
    rig.model->remove(kept);
    // The removal returns nothing, so its failure shows in this second entry. The prompt stays in
    // the document, as the final list of names confirms.
    EXPECT_EQ(rig.errors.entries().size(), 2u);
    EXPECT_EQ(rig.model->timerFireDate(), std::nullopt);

    // The next successful write clears the error and arms the timer again.
    rig.unblockWrites();
    EXPECT_TRUE(rig.model->save(added));
    EXPECT_EQ(rig.model->error(), std::nullopt);
    // Eleven o'clock today comes before the kept prompt's run, so the timer now belongs to the
    // added one.
    EXPECT_EQ(rig.model->timerFireDate(), Date::fromUtc(2026, 12, 14, 11));
    EXPECT_EQ(rig.storedNames(), (std::vector<std::string>{"kept", "added"}));
}

TEST(ScheduledPromptsSave, DeletingRemovesEveryCopyOfThePrompt) {
    ScheduleRig rig;
    auto twice = rig.prompt("twice", rig.clock.adding(60));
    auto other = rig.prompt("other", rig.clock.adding(120));
    // Written past the model's save, which moves a stored prompt instead of adding a second copy,
    // so the document really holds it twice.
    rig.storeDirectly({twice, other, twice});
    QSignalSpy changes(rig.model.get(), &ScheduledPromptsModel::promptsChanged);

    rig.model->remove(twice);

    EXPECT_EQ(rig.storedNames(), (std::vector<std::string>{"other"}));
    EXPECT_EQ(rig.model->prompts(), std::vector<ScheduledPrompt>{other});
    // Both copies go in a single change, so listeners hear of it once.
    EXPECT_EQ(changes.count(), 1);
    // No trigger has run in this test, so it is the removal itself that arms the timer for the
    // prompt left over.
    EXPECT_EQ(rig.model->timerFireDate(), other.nextRun);

    // Deleting what is gone writes nothing new and changes nothing.
    rig.model->remove(twice);
    EXPECT_EQ(changes.count(), 1);
}

} // namespace
} // namespace corvanta
