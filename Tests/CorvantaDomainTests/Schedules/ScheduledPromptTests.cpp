/*
 * Tables of cases fix when a PromptSchedule next runs, which ScheduledPrompt records are valid,
 * how a run's branch is named, and how both types go to and from JSON. The helpers at, schedule
 * and text build the inputs and turn results into comparable strings. The schedule carries a
 * wall-clock time and a zone, and nextRun turns them into a UTC instant or nothing. The JSON
 * failure tables start from a good document and change one key per row, so a row that stops
 * throwing points at one decoding rule.
 */
#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"

#include <gtest/gtest.h>
#include <memory>
#include <unicode/timezone.h>

using namespace corvanta;
using Frequency = PromptSchedule::Frequency;

namespace {

// The result is dereferenced unchecked, so pass only text that fromIso8601 accepts.
Date at(const char* iso) {
    return *Date::fromIso8601(iso);
}

// Weekday and day come last so that rows for a daily schedule can leave them out. Weekdays count
// from 1 for Sunday to 7 for Saturday. Nothing is checked here, so bad zones and fields reach
// nextRun as given.
PromptSchedule schedule(Frequency frequency, std::int64_t hour, std::int64_t minute, const char* zone,
                        std::int64_t weekday = 2, std::int64_t day = 1) {
    PromptSchedule result;
    result.frequency = frequency;
    result.hour = hour;
    result.minute = minute;
    result.weekday = weekday;
    result.day = day;
    result.timeZoneIdentifier = zone;
    return result;
}

// Mapping a missing date to "none" lets one string column hold both outcomes, and a failed row
// prints a readable time.
std::string text(std::optional<Date> date) {
    return date ? date->iso8601() : "none";
}

// Expected times are the local time converted to UTC: 09:00 in Berlin in June is UTC+2, hence
// 07:00Z. A month without the chosen day is skipped, not shortened to its last day, so day 31
// asked from 1 April gives 31 May.
TEST(PromptSchedule, NextRun) {
    struct Case {
        const char* name;
        // A local time inside a spring gap runs at the instant the clocks jump: 02:30 in New York
        // on 9 March gives 07:00Z, which is 03:00 there, not 07:30Z. Apia's missing day works the
        // same way, with the whole day as the gap. A repeated local time runs once, at its first
        // occurrence: 01:30 on 2 November is 05:30Z, and from 05:45Z the answer is the next day's
        // 06:30Z, not the second 01:30.
        PromptSchedule schedule;
        // The bound is exclusive: asked at exactly 07:00:00Z, the Berlin schedule answers with the
        // next day, while half a second earlier it still answers 07:00:00Z. Feeding a run's own
        // time back in therefore moves on to the following run.
        Date after;
        // ICU answers an unrecognised identifier with its Etc/Unknown zone, which behaves like
        // GMT. The zone rows make sure such a schedule has no run instead of silently running on
        // GMT.
        const char* expected; // "none" for no next run
    } cases[] = {
        {"daily, half a minute before", schedule(Frequency::daily, 9, 0, "Europe/Berlin"),
         at("2025-06-10T06:59:30Z"), "2025-06-10T07:00:00Z"},
        {"daily, exactly at the time", schedule(Frequency::daily, 9, 0, "Europe/Berlin"),
         at("2025-06-10T07:00:00Z"), "2025-06-11T07:00:00Z"},
        {"daily, a fraction before", schedule(Frequency::daily, 9, 0, "Europe/Berlin"),
         at("2025-06-10T06:59:59Z").adding(0.5), "2025-06-10T07:00:00Z"},
        {"daily, later in the day", schedule(Frequency::daily, 9, 0, "UTC"), at("2025-12-31T12:00:00Z"),
         "2026-01-01T09:00:00Z"},
        // Weekly on Sunday in Tokyo: the UTC date is no guide.
        {"weekly, Saturday night in Tokyo", schedule(Frequency::weekly, 10, 30, "Asia/Tokyo", 1),
         at("2025-06-14T14:00:00Z"), "2025-06-15T01:30:00Z"},
        {"weekly, Sunday morning before the time", schedule(Frequency::weekly, 10, 30, "Asia/Tokyo", 1),
         at("2025-06-15T00:00:00Z"), "2025-06-15T01:30:00Z"},
        {"weekly, Monday in Tokyo but Sunday in UTC", schedule(Frequency::weekly, 10, 30, "Asia/Tokyo", 1),
         at("2025-06-15T15:30:00Z"), "2025-06-22T01:30:00Z"},
        {"weekly, Saturday", schedule(Frequency::weekly, 0, 0, "UTC", 7), at("2025-06-11T00:00:00Z"),
         "2025-06-14T00:00:00Z"},
        {"monthly 31 from April", schedule(Frequency::monthly, 9, 0, "UTC", 2, 31),
         at("2025-04-01T00:00:00Z"), "2025-05-31T09:00:00Z"},
        {"monthly 30 from February", schedule(Frequency::monthly, 9, 0, "UTC", 2, 30),
         at("2025-02-01T00:00:00Z"), "2025-03-30T09:00:00Z"},
        {"monthly 29 skips February of a common year", schedule(Frequency::monthly, 9, 0, "UTC", 2, 29),
         at("2025-02-01T00:00:00Z"), "2025-03-29T09:00:00Z"},
        {"monthly 29 in a leap year", schedule(Frequency::monthly, 9, 0, "UTC", 2, 29),
         at("2024-02-01T00:00:00Z"), "2024-02-29T09:00:00Z"},
        {"monthly 31, exactly at a run", schedule(Frequency::monthly, 9, 0, "UTC", 2, 31),
         at("2025-12-31T09:00:00Z"), "2026-01-31T09:00:00Z"},
        {"monthly in the zone's month", schedule(Frequency::monthly, 0, 30, "Pacific/Auckland", 2, 1),
         at("2025-06-30T12:00:00Z"), "2025-06-30T12:30:00Z"}, // 1 July 00:30 in Auckland
        // Clocks going forward: 02:30 does not exist in New York on 9 March 2025.
        {"daily in the spring gap", schedule(Frequency::daily, 2, 30, "America/New_York"),
         at("2025-03-09T05:00:00Z"), "2025-03-09T07:00:00Z"},
        {"the day after the gap", schedule(Frequency::daily, 2, 30, "America/New_York"),
         at("2025-03-09T07:00:00Z"), "2025-03-10T06:30:00Z"},
        {"monthly in the spring gap", schedule(Frequency::monthly, 2, 30, "America/New_York", 2, 9),
         at("2025-03-01T00:00:00Z"), "2025-03-09T07:00:00Z"},
        {"London's spring gap", schedule(Frequency::daily, 1, 30, "Europe/London"),
         at("2025-03-30T00:00:00Z"), "2025-03-30T01:00:00Z"},
        // Clocks going back: 01:30 happens twice in New York on 2 November 2025.
        {"repeated time, first occurrence", schedule(Frequency::daily, 1, 30, "America/New_York"),
         at("2025-11-02T04:00:00Z"), "2025-11-02T05:30:00Z"},
        {"between the two occurrences", schedule(Frequency::daily, 1, 30, "America/New_York"),
         at("2025-11-02T05:45:00Z"), "2025-11-03T06:30:00Z"},
        // Samoa skipped 30 December 2011 entirely.
        {"a day the zone skipped", schedule(Frequency::daily, 9, 0, "Pacific/Apia"),
         at("2011-12-29T22:00:00Z"), "2011-12-30T10:00:00Z"},
        {"unknown zone", schedule(Frequency::daily, 9, 0, "Mars/Olympus_Mons"), at("2025-06-10T00:00:00Z"),
         "none"},
        {"empty zone", schedule(Frequency::daily, 9, 0, ""), at("2025-06-10T00:00:00Z"), "none"},
        {"ICU's unknown zone", schedule(Frequency::daily, 9, 0, "Etc/Unknown"), at("2025-06-10T00:00:00Z"),
         "none"},
        {"not a number", schedule(Frequency::daily, 9, 0, "UTC"), Date::fromSeconds(std::nan("")), "none"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name tells
    // which row failed.
    for (auto& c : cases)
        EXPECT_EQ(text(c.schedule.nextRun(c.after)), c.expected) << c.name;
}

// A bad field blocks the run even when the frequency doesn't use it: day 32 stops a daily schedule
// too.
TEST(PromptSchedule, OutOfRangeFieldsHaveNoNextRunForEveryFrequency) {
    struct Field {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, so the table can hold them
        // directly.
        void (*apply)(PromptSchedule&);
    } fields[] = {
        {"hour 24", [](PromptSchedule& s) { s.hour = 24; }},
        {"hour -1", [](PromptSchedule& s) { s.hour = -1; }},
        {"minute 60", [](PromptSchedule& s) { s.minute = 60; }},
        {"weekday 0", [](PromptSchedule& s) { s.weekday = 0; }},
        {"weekday 8", [](PromptSchedule& s) { s.weekday = 8; }},
        {"day 0", [](PromptSchedule& s) { s.day = 0; }},
        {"day 32", [](PromptSchedule& s) { s.day = 32; }},
    };
    for (auto frequency : PromptSchedule::allFrequencies) {
        for (auto& field : fields) {
            // Built anew for each field, so one bad value doesn't carry over to the next. Weekday
            // 3 and day 15 are in range, which leaves the applied change as the sole reason for a
            // missing run.
            auto s = schedule(frequency, 9, 0, "UTC", 3, 15);
            // Without this check, a schedule that had no run to begin with would pass the
            // expectation below.
            ASSERT_TRUE(s.nextRun(at("2025-06-10T00:00:00Z")));
            field.apply(s);
            EXPECT_EQ(s.nextRun(at("2025-06-10T00:00:00Z")), std::nullopt)
                << field.name << " " << rawValue(frequency);
        }
    }
}

// The instant is chosen so that the zones disagree on the day: 14:00Z on Saturday is 23:00
// Saturday in Tokyo but 04:00 Sunday in Kiritimati (UTC+14). Using the process zone by mistake
// would give a different run.
TEST(PromptSchedule, TheProcessZoneDoesNotMatter) {
    // createDefault hands back a copy that the caller owns, hence the unique_ptr.
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    // adoptDefault takes ownership of the new zone, so it must not be deleted here.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Pacific/Kiritimati"));
    auto run = schedule(Frequency::weekly, 10, 30, "Asia/Tokyo", 1).nextRun(at("2025-06-14T14:00:00Z"));
    // setDefault copies its argument, so saved still owns its zone. The default is process-wide,
    // and leaving it changed would affect later tests.
    icu::TimeZone::setDefault(*saved);
    EXPECT_EQ(text(run), "2025-06-15T01:30:00Z");
}

TEST(PromptSchedule, DefaultsAndWords) {
    const PromptSchedule fresh;
    EXPECT_EQ(fresh.frequency, Frequency::daily);
    EXPECT_EQ(fresh.hour, 9);
    EXPECT_EQ(fresh.minute, 0);
    EXPECT_EQ(fresh.weekday, 2);
    EXPECT_EQ(fresh.day, 1);
    EXPECT_EQ(fresh.timeZoneIdentifier, currentTimeZoneIdentifier());
    // Two empty strings would satisfy the comparison above, and an empty zone has no next run.
    EXPECT_FALSE(fresh.timeZoneIdentifier.empty());
    EXPECT_EQ(PromptSchedule::weekdays.front(), 1);
    EXPECT_EQ(PromptSchedule::weekdays.back(), 7);
    EXPECT_EQ(PromptSchedule::monthDays.size(), 31u);
    // The raw words are capitalised and matched by case. They are also what JSON stores, so
    // changing one makes stored schedules unreadable.
    EXPECT_EQ(frequencyFromRawValue("Monthly"), Frequency::monthly);
    EXPECT_EQ(frequencyFromRawValue("monthly"), std::nullopt);
    EXPECT_EQ(rawValue(Frequency::weekly), "Weekly");
}

TEST(PromptSchedule, Json) {
    const auto s = schedule(Frequency::weekly, 7, 45, "Europe/Paris", 6, 12);
    // Comparing the exact text also fixes the alphabetical key order, the lack of spaces and the
    // escaped slash in the zone.
    EXPECT_EQ(json::dump(toJson(s)), "{\"day\":12,\"frequency\":\"Weekly\",\"hour\":7,\"minute\":45,"
                                     "\"timeZoneIdentifier\":\"Europe\\/Paris\","
                                     "\"weekday\":6}");
    EXPECT_EQ(promptScheduleFromJson(toJson(s)), s);
    // Out-of-range values read back as stored.
    auto odd = toJson(s);
    // Reading checks types, not ranges. The range check sits in nextRun, which gives no run for an
    // hour of 24.
    odd["hour"] = 99;
    EXPECT_EQ(promptScheduleFromJson(odd).hour, 99);

    // Values are not converted to fit: a bool or numeric text is no number, 1.5 is not cut to 1,
    // and a missing key gets no default.
    struct Case {
        const char* name;
        void (*change)(Json&);
    } failures[] = {
        {"lower-case frequency", [](Json& j) { j["frequency"] = "weekly"; }},
        {"hour as text", [](Json& j) { j["hour"] = "7"; }},
        {"minute as bool", [](Json& j) { j["minute"] = true; }},
        {"day as fraction", [](Json& j) { j["day"] = 1.5; }},
        {"missing weekday", [](Json& j) { j.erase("weekday"); }},
        {"missing zone", [](Json& j) { j.erase("timeZoneIdentifier"); }},
        {"null frequency", [](Json& j) { j["frequency"] = nullptr; }},
    };
    for (auto& c : failures) {
        // A fresh copy per row keeps an erased key from making later rows throw for the wrong
        // reason.
        Json j = toJson(s);
        c.change(j);
        EXPECT_THROW(promptScheduleFromJson(j), JsonError) << c.name;
    }
}

// A new record is enabled but not yet valid, because its name and prompt start empty and isValid
// wants both.
TEST(ScheduledPrompt, NewRecord) {
    const ScheduledPrompt prompt("/home/me/repo");
    EXPECT_TRUE(isUuid(prompt.id));
    // The same path gives a different id, so several prompts can exist for one repository.
    EXPECT_NE(prompt.id, ScheduledPrompt("/home/me/repo").id);
    EXPECT_EQ(prompt.repositoryPath, "/home/me/repo");
    EXPECT_EQ(prompt.name, "");
    EXPECT_EQ(prompt.prompt, "");
    EXPECT_EQ(prompt.model, "");
    EXPECT_EQ(prompt.effort, "");
    EXPECT_EQ(prompt.agent, AgentKind::claudeCode);
    // Both sides take the current zone as their default, so this holds in whatever zone the tests
    // run.
    EXPECT_EQ(prompt.schedule, PromptSchedule{});
    EXPECT_TRUE(prompt.isEnabled);
    EXPECT_FALSE(prompt.nextRun || prompt.lastRun || prompt.lastSession || prompt.lastError);
}

// Name and prompt need at least one character that is not white space, Unicode spaces included.
// The path merely has to be non-empty.
TEST(ScheduledPrompt, IsValid) {
    struct Case {
        std::string repositoryPath, name, prompt;
        bool valid;
    } cases[] = {
        {"/r", "Nightly", "Update dependencies", true},
        {"", "Nightly", "Update dependencies", false},
        {" ", "Nightly", "Update dependencies", true}, // the path is not trimmed
        {"/r", " \n\t ", "Update dependencies", false},
        {"/r", "  x  ", "Update dependencies", true},
        {"/r", "Nightly", "\n\n", false},
        {"/r", "Nightly", "\xE3\x80\x80", false}, // ideographic space
        {"/r", "", "", false},
    };
    for (auto& c : cases) {
        ScheduledPrompt prompt(c.repositoryPath);
        prompt.name = c.name;
        prompt.prompt = c.prompt;
        EXPECT_EQ(prompt.isValid(), c.valid)
            << "[" << c.repositoryPath << "][" << c.name << "][" << c.prompt << "]";
    }
}

// A branch is "scheduled", the name's slug, the UTC date, the whole seconds since 1970 and the
// first eight characters of the id in lower case, joined by underscores. The seconds tell apart
// two runs on one day, and the id two prompts of the same name.
TEST(ScheduledPrompt, Branch) {
    ScheduledPrompt prompt("/r");
    // A fixed id makes the ending e621e1f8 predictable.
    prompt.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    // The cut at 40 comes before slugging. In the long name the 40th character is the space after
    // "monorepo", and the slug drops it instead of ending in a hyphen. In the accented row, "étude
    // " is 6 characters and the 34 x's fill up the 40, so "yz" goes; counting bytes would lose an
    // x as well.
    struct Case {
        std::string name;
        Date date;
        std::string branch;
    } cases[] = {
        {"Nightly build", at("2025-03-04T05:06:07Z"),
         "scheduled_nightly-build_2025-03-04_1741064767_e621e1f8"},
        // Only the first 40 characters are slugged.
        {"Update every dependency of the monorepo and run the tests", at("2025-03-04T05:06:07Z"),
         "scheduled_update-every-dependency-of-the-monorepo_2025-03-04_1741064767_e621e1f8"},
        // Characters, not bytes: "é" counts one.
        {"\xC3\xA9"
         "tude " +
             std::string(34, 'x') + "yz",
         at("2025-03-04T05:06:07Z"),
         "scheduled_tude-" + std::string(34, 'x') + "_2025-03-04_1741064767_e621e1f8"},
        {"", at("2025-03-04T05:06:07Z"), "scheduled_unnamed_2025-03-04_1741064767_e621e1f8"},
        // 00:30 in Berlin is still the previous day in UTC; the fraction of a second is cut off.
        {"Early", at("2025-03-04T23:30:00Z").adding(0.75), "scheduled_early_2025-03-04_1741131000_e621e1f8"},
    };
    for (auto& c : cases) {
        prompt.name = c.name;
        EXPECT_EQ(prompt.branch(c.date), c.branch) << c.name;
    }
}

// Fields are set to values other than their defaults, so a key that is not written or not read
// shows up as a difference. lastSession stays unset, so an absent optional makes the trip too.
TEST(ScheduledPrompt, JsonRoundTripAndOptionalKeys) {
    ScheduledPrompt prompt("/home/me/repo");
    prompt.name = "Nightly";
    prompt.prompt = "Update";
    prompt.agent = AgentKind::codexCLI;
    prompt.model = "gpt-5";
    prompt.schedule = schedule(Frequency::monthly, 6, 15, "UTC", 2, 31);
    // Whole seconds, because reading refuses a time with a fraction.
    prompt.nextRun = at("2025-05-31T06:15:00Z");
    prompt.lastRun = at("2025-04-30T06:15:00Z");
    prompt.lastError = "Launch interrupted before its result was recorded.";
    // Going through text, not just the Json object, also covers escaping and parsing.
    EXPECT_EQ(scheduledPromptFromJson(json::parse(json::dump(toJson(prompt)))), prompt);

    const ScheduledPrompt fresh("/r");
    auto written = toJson(fresh);
    // Unset optionals are left out of the document, not written as null.
    for (auto key : {"nextRun", "lastRun", "lastSession", "lastError"})
        EXPECT_FALSE(written.contains(key)) << key;
    // The nine keys are the fields that are not optional; empty strings are still written. A new
    // field that is written for a fresh record changes this count.
    EXPECT_EQ(written.size(), 9u);

    // For these optionals, null reads the same as a missing key, while a null frequency in a
    // schedule is an error.
    auto nulls = written;
    nulls["lastError"] = nullptr;
    nulls["nextRun"] = nullptr;
    auto read = scheduledPromptFromJson(nulls);
    EXPECT_EQ(read.lastError, std::nullopt);
    EXPECT_EQ(read.nextRun, std::nullopt);

    // Ids are upper-cased on reading, so one UUID has one spelling in memory and can be compared
    // as text.
    auto lower = written;
    lower["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(scheduledPromptFromJson(lower).id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(ScheduledPrompt, DecodingFailures) {
    // A fresh record has no nextRun or lastSession key, so those rows add one. An optional may be
    // absent, but once present its value must be well formed.
    const auto good = toJson(ScheduledPrompt("/r"));
    // A fault inside the nested schedule surfaces as the same JsonError, so callers need to handle
    // one type.
    struct Case {
        const char* name;
        void (*change)(Json&);
    } cases[] = {
        {"missing isEnabled", [](Json& j) { j.erase("isEnabled"); }},
        {"missing model", [](Json& j) { j.erase("model"); }},
        {"missing schedule", [](Json& j) { j.erase("schedule"); }},
        {"id not a UUID", [](Json& j) { j["id"] = "nightly"; }},
        {"unknown agent", [](Json& j) { j["agent"] = "gemini"; }},
        {"isEnabled as number", [](Json& j) { j["isEnabled"] = 1; }},
        {"schedule with an unknown frequency", [](Json& j) { j["schedule"]["frequency"] = "Hourly"; }},
        {"nextRun with a fraction", [](Json& j) { j["nextRun"] = "2025-05-31T06:15:00.5Z"; }},
        {"lastSession as number", [](Json& j) { j["lastSession"] = 3; }},
    };
    for (auto& c : cases) {
        Json j = good;
        c.change(j);
        EXPECT_THROW(scheduledPromptFromJson(j), JsonError) << c.name;
    }
}

} // namespace
