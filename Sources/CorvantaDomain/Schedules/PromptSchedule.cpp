/*
 * Finds the next run of a daily, weekly or monthly schedule and carries schedules to and from
 * JSON. The search checks the fields, opens an ICU calendar for the schedule's zone, turns the
 * starting instant into a local date, then walks candidate dates forward and converts each back to
 * an instant until one lies after the start. Chrono types do the date arithmetic and ICU applies
 * the zone's clock changes. Loading does not check ranges: a schedule with an hour of 24 loads,
 * and then has no next run.
 */
#include "CorvantaDomain/Schedules/PromptSchedule.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

namespace corvanta {

namespace {

using namespace std::chrono;

// Daily and weekly searches need a week at most; the cap only stops a calendar that never matches.
constexpr int dayCap = 400;
// A day 29 to 31 recurs within a few months; the cap bounds the search all the same.
constexpr int monthCap = 1200;

// Converts between instants and local dates in one zone. Both queries overwrite the fields of the
// one calendar held here, so they are not const, and an object must not be used from two threads
// at once.
class ZoneCalendar {
public:
    static std::optional<ZoneCalendar> make(const std::string& identifier) {
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
        if (!zone)
            return std::nullopt;
        // ICU answers an unknown identifier with its "Etc/Unknown" zone rather than failing.
        icu::UnicodeString id;
        zone->getID(id);
        if (id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID))
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // The calendar adopts the zone, hence the release. `zone` is null from here on, so its
        // identifier has to be checked before this point.
        auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
        if (U_FAILURE(status))
            return std::nullopt;
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        return ZoneCalendar(std::move(calendar));
    }

    // The local calendar date of an instant.
    std::optional<year_month_day> localDate(UDate instant) {
        // ICU calls do nothing once the status holds a failure, so one check after the last of
        // them covers the whole sequence.
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(instant, status);
        // The extended year runs through zero without an era, as chrono's year does. ICU counts
        // months from 0, hence the 1 added here and taken off again in `instant`.
        const int year = calendar_->get(UCAL_EXTENDED_YEAR, status);
        const int month = calendar_->get(UCAL_MONTH, status) + 1;
        const int date = calendar_->get(UCAL_DATE, status);
        if (U_FAILURE(status))
            return std::nullopt;
        year_month_day result{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(date)}};
        if (!result.ok())
            return std::nullopt;
        return result;
    }

    // The instant of a wall-clock time on a local date, by the calendar's gap and overlap rules.
    std::optional<UDate> instant(year_month_day date, int hour, int minute) {
        UErrorCode status = U_ZERO_ERROR;
        // Without this, fields left by an earlier setTime, such as the milliseconds or the day of
        // the week, could take part in working out the new time.
        calendar_->clear();
        calendar_->set(UCAL_EXTENDED_YEAR, static_cast<int>(date.year()));
        calendar_->set(UCAL_MONTH, static_cast<int>(static_cast<unsigned>(date.month())) - 1);
        calendar_->set(UCAL_DATE, static_cast<int>(static_cast<unsigned>(date.day())));
        calendar_->set(UCAL_HOUR_OF_DAY, hour);
        calendar_->set(UCAL_MINUTE, minute);
        calendar_->set(UCAL_SECOND, 0);
        const UDate result = calendar_->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return result;
    }

private:
    explicit ZoneCalendar(std::unique_ptr<icu::GregorianCalendar> calendar)
        : calendar_(std::move(calendar)) {}
    std::unique_ptr<icu::GregorianCalendar> calendar_;
};

// ICU's instants are milliseconds; a run falls on a whole second.
Date dateOf(UDate instant) {
    return Date::fromSeconds(instant / 1000.0);
}

} // namespace

std::string currentTimeZoneIdentifier() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    // With no zone the text stays empty.
    if (zone)
        zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

std::optional<Date> PromptSchedule::nextRun(Date after) const {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || weekday < 1 || weekday > 7 || day < 1 ||
        day > 31)
        return std::nullopt;
    if (!std::isfinite(after.secondsSince1970))
        return std::nullopt;
    auto calendar = ZoneCalendar::make(timeZoneIdentifier);
    if (!calendar)
        return std::nullopt;
    // ICU counts in milliseconds, so 1.5 seconds becomes 1500. Every candidate is compared with
    // this value, not with the rounded local date.
    const UDate afterInstant = after.secondsSince1970 * 1000.0;
    auto today = calendar->localDate(afterInstant);
    if (!today)
        return std::nullopt;
    const int runHour = static_cast<int>(hour);
    const int runMinute = static_cast<int>(minute);

    if (frequency == Frequency::monthly) {
        const year_month firstMonth = today->year() / today->month();
        // From 31 January 10:00 with day 31 at 09:00, January's run is already past, February has
        // no such day, and 31 March 09:00 is returned. Adding months carries into the next year by
        // itself.
        for (int offset = 0; offset < monthCap; ++offset) {
            const year_month month = firstMonth + months{offset};
            const year_month_day date = month / std::chrono::day{static_cast<unsigned>(day)};
            if (!date.ok())
                continue; // the month has no such day
            auto instant = calendar->instant(date, runHour, runMinute);
            // A run exactly at the start does not count, so passing in the time of one run gives
            // the one after it.
            if (!instant || *instant <= afterInstant)
                continue;
            // A clock change across midnight can push the run to another day: that month is skipped.
            auto landed = calendar->localDate(*instant);
            if (landed && landed->day() == date.day())
                return dateOf(*instant);
        }
        return std::nullopt;
    }

    // Starting a day early covers an instant that a clock change moved onto the next local date.
    const sys_days first = sys_days{*today} - days{1};
    // From a Tuesday 10:00 with a daily 09:00 run, Monday and Tuesday are tried first and both lie
    // in the past, so Wednesday 09:00 is returned.
    for (int offset = 0; offset < dayCap; ++offset) {
        const sys_days candidate = first + days{offset};
        // Chrono encodes Sunday as 0 and the schedule as 1, so Monday is 1 + 1 = 2, the default
        // weekday.
        if (frequency == Frequency::weekly &&
            static_cast<std::int64_t>(std::chrono::weekday{candidate}.c_encoding()) + 1 != weekday)
            continue;
        auto instant = calendar->instant(year_month_day{candidate}, runHour, runMinute);
        if (instant && *instant > afterInstant)
            return dateOf(*instant);
    }
    return std::nullopt;
}

std::string_view rawValue(PromptSchedule::Frequency frequency) {
    switch (frequency) {
    case PromptSchedule::Frequency::daily:
        return "Daily";
    case PromptSchedule::Frequency::weekly:
        return "Weekly";
    case PromptSchedule::Frequency::monthly:
        return "Monthly";
    }
    // Reached only by a value outside the enumerators.
    return "Daily";
}

// Searches the words of rawValue, so each is spelled in one place. Case counts: "daily" gives
// none.
std::optional<PromptSchedule::Frequency> frequencyFromRawValue(std::string_view text) {
    for (auto frequency : PromptSchedule::allFrequencies)
        if (rawValue(frequency) == text)
            return frequency;
    return std::nullopt;
}

// Weekday and day are written whatever the frequency, because loading requires all six keys.
Json toJson(const PromptSchedule& schedule) {
    Json object = Json::object();
    json::set(object, "frequency", std::string(rawValue(schedule.frequency)));
    json::set(object, "hour", schedule.hour);
    json::set(object, "minute", schedule.minute);
    json::set(object, "weekday", schedule.weekday);
    json::set(object, "day", schedule.day);
    json::set(object, "timeZoneIdentifier", schedule.timeZoneIdentifier);
    return object;
}

PromptSchedule promptScheduleFromJson(const Json& value) {
    json::asObject(value, "schedule");
    const std::string word = json::requireString(value, "frequency");
    auto frequency = frequencyFromRawValue(word);
    if (!frequency)
        throw JsonError("Unknown schedule frequency \"" + word + "\"");
    PromptSchedule schedule;
    schedule.frequency = *frequency;
    schedule.hour = json::requireInt(value, "hour");
    schedule.minute = json::requireInt(value, "minute");
    schedule.weekday = json::requireInt(value, "weekday");
    schedule.day = json::requireInt(value, "day");
    schedule.timeZoneIdentifier = json::requireString(value, "timeZoneIdentifier");
    return schedule;
}

} // namespace corvanta
