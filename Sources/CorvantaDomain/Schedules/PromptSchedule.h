#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"

#include <array>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>

namespace corvanta {

// The process's current time zone identifier (such as "Europe/Berlin").
std::string currentTimeZoneIdentifier();

// When a scheduled prompt runs: a wall-clock time in a named time zone, daily, weekly or monthly.
struct PromptSchedule {
    enum class Frequency { daily, weekly, monthly };
    static constexpr std::array<Frequency, 3> allFrequencies{Frequency::daily, Frequency::weekly,
                                                             Frequency::monthly};
    // Gregorian numbering: 1 is Sunday, 7 Saturday.
    static constexpr auto weekdays = std::views::iota(std::int64_t{1}, std::int64_t{8});
    static constexpr auto monthDays = std::views::iota(std::int64_t{1}, std::int64_t{32});

    Frequency frequency = Frequency::daily;
    std::int64_t hour = 9;
    std::int64_t minute = 0;
    // Kept and checked for every frequency; read by weekly schedules only.
    std::int64_t weekday = 2;
    // Kept and checked for every frequency; read by monthly schedules only.
    std::int64_t day = 1;
    std::string timeZoneIdentifier = currentTimeZoneIdentifier();

    // The first moment after `date` that matches the schedule in its zone. A wall time skipped by a
    // clock change gives the first moment after the gap, a repeated one its first occurrence;
    // monthly schedules skip months without their day. None for a field out of range or an
    // unknown zone.
    std::optional<Date> nextRun(Date after) const;

    bool operator==(const PromptSchedule&) const = default;
};

// "Daily", "Weekly", "Monthly".
std::string_view rawValue(PromptSchedule::Frequency frequency);
std::optional<PromptSchedule::Frequency> frequencyFromRawValue(std::string_view text);

Json toJson(const PromptSchedule& schedule);
PromptSchedule promptScheduleFromJson(const Json& value);

} // namespace corvanta
