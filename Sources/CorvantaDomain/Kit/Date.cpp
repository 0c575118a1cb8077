/*
 * Turns UTC calendar dates into seconds since 1970 and back, and reads and writes them as ISO 8601
 * text. Both readers share one parser, which checks the fields, builds the instant with fromUtc
 * and then takes off the zone offset; both writers share one formatter, which splits the seconds
 * into days and time of day. The two day conversions are inverses that count years from March and
 * must keep the same constants.
 */
#include "CorvantaDomain/Kit/Date.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <limits>

namespace corvanta {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, valid for every year from 1.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the year before, so a leap day falls at
    // the year's end. For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365, so that the last day of a leap year does not
    // spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// The length test comes first, so text shorter than the field fails without being read past its
// end; on failure `value` may hold part of the number.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

unsigned daysInMonth(int year, int month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Parses "YYYY-MM-DDTHH:MM:SS", then an optional ".mmm" when `milliseconds`, then a zone.
std::optional<Date> parse(std::string_view text, bool milliseconds) {
    int year, month, day, hour, minute, second;
    if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    // The month is checked before daysInMonth uses it as an index. A leap second, written as 60,
    // is refused.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    size_t at = 19;
    int millis = 0;
    if (milliseconds) {
        if (text.size() < at + 4 || text[at] != '.' || !digits(text, at + 1, 3, millis))
            return std::nullopt;
        at += 4;
    }
    int offsetSeconds = 0;
    std::string_view zone = text.substr(at);
    if (zone == "Z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted below:
        // 05:00:00+02:00 gives 7200 and the instant 03:00:00Z.
        offsetSeconds = (oh * 3600 + om * 60) * (zone[0] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    Date date = Date::fromUtc(year, month, day, hour, minute, second);
    Date instant{date.secondsSince1970 - offsetSeconds + millis / 1000.0};
    // Only instants of the years 1 to 9999 are written back as text that reads again.
    static const Date first = Date::distantPast();
    static const Date afterLast = Date::fromUtc(10000, 1, 1);
    // Checked after the offset, which can carry a date over either end: 0001-01-01T00:00:00+01:00
    // lies in the year before and is refused.
    if (instant < first || instant >= afterLast)
        return std::nullopt;
    return instant;
}

} // namespace

Date Date::now() {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date{static_cast<double>(micros) / 1e6};
}

Date Date::distantPast() {
    return fromUtc(1, 1, 1);
}

Date Date::fromUtc(int year, int month, int day, int hour, int minute, int second) {
    std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Date{static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second)};
}

std::optional<Date> Date::fromIso8601(std::string_view text) {
    return parse(text, false);
}

std::optional<Date> Date::fromIso8601Milliseconds(std::string_view text) {
    return parse(text, true);
}

Date Date::wholeSeconds() const {
    // Floored rather than truncated, so that instants before 1970 also move towards the past: -1.5
    // becomes -2.
    return Date{std::floor(secondsSince1970)};
}

namespace {

std::string format(double seconds, bool withMilliseconds) {
    // Work in whole milliseconds so the fraction never rounds up into the next second's text. A stamp
    // read from text may lie a few units of the double's last place below its millisecond; the
    // allowance grows with the magnitude so that it writes back as read in every year.
    const double allowance =
        std::max(1e-6, std::abs(seconds) * 1000.0 * 4 * std::numeric_limits<double>::epsilon());
    auto totalMillis = static_cast<std::int64_t>(std::floor(seconds * 1000.0 + allowance));
    // Whole seconds are floored without the allowance, so the text agrees with wholeSeconds.
    if (!withMilliseconds)
        totalMillis = static_cast<std::int64_t>(std::floor(seconds)) * 1000;
    // Integer division cuts towards zero, so negative values are rounded down by hand, which keeps
    // millis within 0 to 999: -1500 gives -2 seconds and 500 milliseconds.
    std::int64_t totalSeconds = totalMillis >= 0 ? totalMillis / 1000 : -((-totalMillis + 999) / 1000);
    int millis = static_cast<int>(totalMillis - totalSeconds * 1000);
    // The same for days: -1 second is day -1 with 86399 left, which reads 1969-12-31T23:59:59Z.
    std::int64_t days = totalSeconds >= 0 ? totalSeconds / 86400 : -((-totalSeconds + 86399) / 86400);
    std::int64_t rest = totalSeconds - days * 86400;
    Civil civil = civilFromDays(days);
    int hour = static_cast<int>(rest / 3600), minute = static_cast<int>(rest / 60 % 60),
        second = static_cast<int>(rest % 60);
    if (withMilliseconds)
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", civil.year, civil.month, civil.day,
                           hour, minute, second, millis);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", civil.year, civil.month, civil.day, hour,
                       minute, second);
}

} // namespace

std::string Date::iso8601() const {
    return format(secondsSince1970, false);
}

std::string Date::iso8601Milliseconds() const {
    return format(secondsSince1970, true);
}

} // namespace corvanta
