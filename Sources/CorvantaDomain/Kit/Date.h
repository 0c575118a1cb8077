#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// A point in time as seconds since 1970-01-01T00:00:00Z. A double reaches year 1, which the
// distant past of the persisted records needs, and keeps the sub-second part in memory.
struct Date {
    double secondsSince1970 = 0;

    static Date now();
    static Date distantPast(); // 0001-01-01T00:00:00Z
    static Date fromSeconds(double seconds) { return Date{seconds}; }
    // A UTC calendar instant; month 1...12, day 1...31.
    static Date fromUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    // "2025-03-04T05:06:07Z", or with a "+hh:mm"/"-hh:mm" offset. A fraction of a second fails.
    static std::optional<Date> fromIso8601(std::string_view text);
    // UTC, whole seconds (the fraction is cut off, towards the past).
    std::string iso8601() const;
    // UTC with milliseconds: "2025-03-04T05:06:07.089Z".
    std::string iso8601Milliseconds() const;
    static std::optional<Date> fromIso8601Milliseconds(std::string_view text);

    // The same instant without its fraction of a second, as it reads back from a record.
    Date wholeSeconds() const;

    Date adding(double seconds) const { return Date{secondsSince1970 + seconds}; }
    double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

} // namespace corvanta
