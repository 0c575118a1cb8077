// Scheduled prompts as the state document stores them: a stored prompt either fails with JsonError or
// reads as a value that writes and reads back the same; its next run, when it has one, comes after
// the given moment and within the schedule's period.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

namespace {

void checkNextRun(const PromptSchedule& schedule, Date after) {
    auto next = schedule.nextRun(after);
    if (!next)
        return;
    FUZZ_CHECK(*next > after);
    FUZZ_CHECK(next->wholeSeconds() == *next);
    // Only sensible instants are bounded: far from today's calendar rules anything goes.
    if (after < Date::fromUtc(1900, 1, 1) || after > Date::fromUtc(2200, 1, 1))
        return;
    double days = next->secondsSince(after) / 86400;
    switch (schedule.frequency) {
    case PromptSchedule::Frequency::daily:
        FUZZ_CHECK(days <= 3);
        break;
    case PromptSchedule::Frequency::weekly:
        FUZZ_CHECK(days <= 9);
        break;
    case PromptSchedule::Frequency::monthly:
        FUZZ_CHECK(days <= 100);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = json::tryParse(fuzz::text(data, size));
    if (!value)
        return 0;

    try {
        auto schedule = promptScheduleFromJson(*value);
        FUZZ_CHECK(promptScheduleFromJson(json::parse(json::dump(toJson(schedule)))) == schedule);
        checkNextRun(schedule, Date::fromUtc(2025, 3, 30, 0, 30));
    } catch (const JsonError&) {
    }

    ScheduledPrompt prompt;
    try {
        prompt = scheduledPromptFromJson(*value);
    } catch (const JsonError&) {
        return 0;
    }
    auto written = json::dump(toJson(prompt));
    try {
        auto again = scheduledPromptFromJson(json::parse(written));
        FUZZ_CHECK(again == prompt);
        FUZZ_CHECK(json::dump(toJson(again)) == written);
    } catch (const JsonError&) {
        FUZZ_CHECK(!"a written prompt reads back");
    }
    prompt.isValid();
    if (prompt.lastRun) {
        checkNextRun(prompt.schedule, *prompt.lastRun);
        prompt.branch(*prompt.lastRun);
    }
    if (prompt.nextRun)
        checkNextRun(prompt.schedule, *prompt.nextRun);
    return 0;
}
