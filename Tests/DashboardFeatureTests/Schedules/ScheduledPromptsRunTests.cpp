// Runs of due prompts: what each run leaves in the state document, the order of several runs, and
// what happens to prompts that change while a launch is awaited.

#include "DashboardFeatureTests/Schedules/ScheduleRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::Answer;
using testing::ScheduleRig;

const std::string interrupted = ScheduledPromptsModel::interruptedText;

TEST(ScheduledPromptsRun, EachRunPassesThroughTheStartedStateToItsOutcome) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::optional<std::string> lastSession;
        std::optional<std::string> lastError;
        std::size_t launches;
        std::vector<std::string> errorEntries;
    };
    const std::vector<Case> cases{
        {"launched",
         {Answer::ok("corvanta--repo--x--claude")},
         "corvanta--repo--x--claude",
         std::nullopt,
         1,
         {}},
        {"failed once, then launched",
         {Answer::fails("terminal server down"), Answer::ok("corvanta--repo--y--claude")},
         "corvanta--repo--y--claude",
         std::nullopt,
         2,
         {}},
        {"failed twice",
         {Answer::fails("terminal server down"), Answer::fails("git refused")},
         std::nullopt,
         "git refused",
         2,
         {"Scheduled prompt \u201cNightly\u201d: terminal server down; then again: git refused"}},
    };
    for (const auto& test : cases) {
        ScheduleRig rig;
        auto due = rig.clock.adding(-3 * 86400); // three missed mornings collapse into one run
        auto previous = rig.prompt("Nightly", due);
        previous.lastRun = due.adding(-86400);
        previous.lastSession = "older-session";
        previous.lastError = "older failure";
        rig.storeDirectly({previous});
        rig.answers.assign(test.answers.begin(), test.answers.end());
        int refreshes = static_cast<int>(rig.refreshRequests());

        testing::await(rig.model->runDue());

        ASSERT_EQ(rig.calls.size(), test.launches) << test.name;
        auto next = Date::fromUtc(2026, 12, 15, 9); // the next 09:00 UTC after the start
        for (const auto& call : rig.calls) {
            EXPECT_EQ(call.due, due) << test.name;
            // Marked as started on disk before any attempt began.
            ASSERT_TRUE(call.stored) << test.name;
            EXPECT_EQ(call.stored->nextRun, next) << test.name;
            EXPECT_EQ(call.stored->lastRun, rig.clock) << test.name;
            EXPECT_EQ(call.stored->lastSession, std::nullopt) << test.name;
            EXPECT_EQ(call.stored->lastError, interrupted) << test.name;
        }
        auto stored = rig.storedPrompt(previous.id);
        ASSERT_TRUE(stored) << test.name;
        EXPECT_EQ(stored->nextRun, next) << test.name;
        EXPECT_EQ(stored->lastRun, rig.clock) << test.name;
        EXPECT_EQ(stored->lastSession, test.lastSession) << test.name;
        EXPECT_EQ(stored->lastError, test.lastError) << test.name;
        EXPECT_EQ(rig.model->prompts(), std::vector<ScheduledPrompt>{*stored}) << test.name;

        std::vector<std::string> entries;
        for (const auto& entry : rig.errors.entries())
            entries.push_back(entry.message);
        EXPECT_EQ(entries, test.errorEntries) << test.name;
        // Launch failures are not write failures.
        EXPECT_EQ(rig.model->error(), std::nullopt) << test.name;
        EXPECT_EQ(rig.model->runningID(), std::nullopt) << test.name;
        EXPECT_EQ(rig.refreshRequests(), refreshes + 1) << test.name;
        EXPECT_EQ(rig.model->timerFireDate(), next) << test.name;
    }
}

TEST(ScheduledPromptsRun, DuePromptsRunOneAfterTheOtherInStoredOrder) {
    ScheduleRig rig;
    auto due = rig.clock.adding(-60);
    auto later = rig.prompt("later", rig.clock.adding(3600));
    auto first = rig.prompt("first", due);
    auto off = rig.prompt("off", due);
    off.isEnabled = false;
    auto second = rig.prompt("second", due.adding(-3600)); // earlier, but stored after
    rig.storeDirectly({later, first, off, second});
    rig.answers = {Answer::fails("busy"), Answer::ok("one"), Answer::ok("two")};

    testing::await(rig.model->runDue());

    ASSERT_EQ(rig.calls.size(), 3u);
    EXPECT_EQ(rig.calls[0].name, "first");
    EXPECT_EQ(rig.calls[1].name, "first");
    EXPECT_EQ(rig.calls[2].name, "second");
    EXPECT_EQ(rig.calls[2].due, due.adding(-3600));
    // The second began only after the first had recorded its outcome, retry included.
    EXPECT_EQ(rig.storedPrompt(first.id)->lastSession, "one");
    EXPECT_EQ(rig.calls[2].stored->lastError, interrupted);
    EXPECT_EQ(rig.storedPrompt(second.id)->lastSession, "two");
    // Untouched: the disabled one and the one not yet due. Order is kept.
    EXPECT_EQ(rig.storedPrompt(off.id), off);
    EXPECT_EQ(rig.storedPrompt(later.id), later);
    EXPECT_EQ(rig.storedNames(), (std::vector<std::string>{"later", "first", "off", "second"}));
    // The earliest next run of an enabled prompt: the one not yet due.
    EXPECT_EQ(rig.model->timerFireDate(), rig.clock.adding(3600));
}

TEST(ScheduledPromptsRun, APassIgnoresTriggersAndRereadsEachPromptBeforeItsTurn) {
    ScheduleRig rig;
    auto due = rig.clock.adding(-60);
    auto first = rig.prompt("first", due);
    auto deleted = rig.prompt("deleted", due);
    auto disabled = rig.prompt("disabled", due);
    auto kept = rig.prompt("kept", due);
    rig.storeDirectly({first, deleted, disabled, kept});
    rig.holding = true;

    auto pass = rig.model->runDue();
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.held.size() == 1; }));
    EXPECT_EQ(rig.model->runningID(), first.id);

    // Meanwhile: another trigger, a deletion, a prompt switched off, one renamed, and one that
    // comes due now, after the pass took its list.
    testing::await(rig.model->runDue());
    rig.model->remove(deleted);
    auto off = *rig.storedPrompt(disabled.id);
    off.isEnabled = false;
    EXPECT_TRUE(rig.model->save(off));
    auto renamed = *rig.storedPrompt(kept.id);
    renamed.name = "kept, renamed";
    EXPECT_TRUE(rig.model->save(renamed));
    auto arrived = rig.prompt("arrived", rig.clock.adding(-1));
    rig.store.updatePersisting([&](AppMetadata& record) { record.scheduledPrompts.push_back(arrived); });
    EXPECT_EQ(rig.model->timerFireDate(), std::nullopt); // no timer while the pass runs
    EXPECT_EQ(rig.calls.size(), 1u);

    rig.release();
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.held.size() == 1 && rig.calls.size() == 2; }));
    EXPECT_EQ(rig.calls[1].name, "kept, renamed");
    EXPECT_EQ(rig.model->runningID(), kept.id);
    rig.release();
    // The late arrival was not in the pass's list: the timer armed at the pass's end, past due,
    // starts it in a pass of its own once the first is over.
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.calls.size() == 3; }));
    EXPECT_TRUE(pass.isReady());
    EXPECT_EQ(rig.calls[2].name, "arrived");
    EXPECT_EQ(rig.model->runningID(), arrived.id);
    rig.holding = false;
    rig.release();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !rig.model->runningID(); }));

    EXPECT_EQ(rig.calls.size(), 3u);
    EXPECT_FALSE(rig.storedPrompt(deleted.id));
    EXPECT_EQ(rig.storedPrompt(disabled.id)->lastRun, std::nullopt);
    EXPECT_EQ(rig.storedPrompt(kept.id)->lastSession, "session-2");
    EXPECT_EQ(rig.storedPrompt(kept.id)->name, "kept, renamed");
}

TEST(ScheduledPromptsRun, AFailedMarkStopsThePassBeforeAnythingLaunches) {
    ScheduleRig rig;
    auto first = rig.prompt("first", rig.clock.adding(-60));
    auto second = rig.prompt("second", rig.clock.adding(-60));
    rig.storeDirectly({first, second});
    rig.blockWrites();

    testing::await(rig.model->runDue());

    EXPECT_TRUE(rig.calls.empty());
    ASSERT_TRUE(rig.model->error());
    EXPECT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_EQ(rig.model->timerFireDate(), std::nullopt);
    EXPECT_EQ(rig.model->prompts(), (std::vector<ScheduledPrompt>{first, second}));

    // The next trigger after the document is writable again runs both.
    rig.unblockWrites();
    testing::await(rig.model->runDue());
    EXPECT_EQ(rig.calls.size(), 2u);
    EXPECT_EQ(rig.model->error(), std::nullopt);
}

TEST(ScheduledPromptsRun, StoredPromptsThatCannotBeScheduledNeverRunNorArmTheTimer) {
    ScheduleRig rig;
    auto unknownZone = rig.prompt("unknown zone", rig.clock.adding(-60));
    unknownZone.schedule.timeZoneIdentifier = "Mars/Olympus_Mons";
    auto outOfRange = rig.prompt("out of range", rig.clock.adding(-60));
    outOfRange.schedule.hour = 25;
    auto never = rig.prompt("no next run");
    rig.storeDirectly({unknownZone, outOfRange, never});

    testing::await(rig.model->runDue());

    // Due ones run once and are left without a next run; the one without never runs.
    EXPECT_EQ(rig.calls.size(), 2u);
    EXPECT_EQ(rig.storedPrompt(unknownZone.id)->nextRun, std::nullopt);
    EXPECT_EQ(rig.storedPrompt(outOfRange.id)->nextRun, std::nullopt);
    EXPECT_EQ(rig.storedPrompt(never.id)->lastRun, std::nullopt);
    EXPECT_EQ(rig.model->timerFireDate(), std::nullopt);

    testing::await(rig.model->runDue());
    EXPECT_EQ(rig.calls.size(), 2u);
}

} // namespace
} // namespace corvanta
