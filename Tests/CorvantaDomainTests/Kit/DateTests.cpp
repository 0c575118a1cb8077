#include "CorvantaDomain/Kit/Date.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(Date, FormatsUtcWithWholeSeconds) {
    EXPECT_EQ(Date::fromUtc(1970, 1, 1).iso8601(), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromUtc(2025, 3, 4, 5, 6, 7).adding(0.999).iso8601(), "2025-03-04T05:06:07Z");
    EXPECT_EQ(Date::fromSeconds(-0.5).iso8601(), "1969-12-31T23:59:59Z");
    EXPECT_EQ(Date::fromUtc(2024, 2, 29, 23, 59, 59).iso8601(), "2024-02-29T23:59:59Z");
}

TEST(Date, ReachesYearOne) {
    EXPECT_EQ(Date::distantPast().iso8601(), "0001-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromIso8601("0001-01-01T00:00:00Z"), Date::distantPast());
    EXPECT_LT(Date::distantPast(), Date::fromUtc(1970, 1, 1));
}

TEST(Date, ParsesOnlyWellFormedText) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2025-03-04T05:06:07Z", true},    {"2025-03-04T05:06:07+01:00", true},
        {"2025-03-04T05:06:07.5Z", false}, {"2025-03-04T05:06:07", false},
        {"2025-02-30T00:00:00Z", false},   {"2025-13-01T00:00:00Z", false},
        {"2025-03-04 05:06:07Z", false},   {"", false},
        {"2025-03-04T24:00:00Z", false},   {"2025-03-04T05:06:07ZZ", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(Date::fromIso8601(c.text).has_value(), c.ok) << c.text;
    EXPECT_EQ(*Date::fromIso8601("2025-03-04T06:06:07+01:00"), Date::fromUtc(2025, 3, 4, 5, 6, 7));
}

TEST(Date, MillisecondStamps) {
    auto date = Date::fromUtc(2025, 3, 4, 5, 6, 7).adding(0.089);
    EXPECT_EQ(date.iso8601Milliseconds(), "2025-03-04T05:06:07.089Z");
    auto back = Date::fromIso8601Milliseconds("2025-03-04T05:06:07.089Z");
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->secondsSince1970, date.secondsSince1970, 1e-6);
    EXPECT_FALSE(Date::fromIso8601Milliseconds("2025-03-04T05:06:07Z"));
}

TEST(Date, RoundTripsWholeSecondsAcrossCenturies) {
    for (int year : {1, 4, 100, 400, 1600, 1900, 1969, 2000, 2100, 9999}) {
        auto date = Date::fromUtc(year, 12, 31, 23, 59, 58);
        auto parsed = Date::fromIso8601(date.iso8601());
        ASSERT_TRUE(parsed) << year;
        EXPECT_EQ(*parsed, date) << year;
    }
}

TEST(Date, ReadsOnlyInstantsItCanWriteBack) {
    // An offset can push a date written in year 0 or 9999 out of the years 1 to 9999; such a date
    // would be written back as text no reader accepts.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"0000-01-01T01:06:07+01:43", false}, {"0000-12-31T23:59:59Z", false},
        {"0000-12-31T23:00:00-01:00", true},  {"0001-01-01T00:00:00+00:01", false},
        {"0001-01-01T00:00:00-00:01", true},  {"9999-12-31T23:59:59-00:01", false},
        {"9999-12-31T23:59:59+00:01", true},  {"9999-12-31T23:59:59Z", true},
    };
    for (auto& c : cases) {
        auto date = Date::fromIso8601(c.text);
        ASSERT_EQ(date.has_value(), c.ok) << c.text;
        if (date) {
            EXPECT_EQ(Date::fromIso8601(date->iso8601()), date) << c.text << " as " << date->iso8601();
        }
    }
    EXPECT_FALSE(Date::fromIso8601Milliseconds("9999-12-31T23:59:59.999-00:01"));
    auto latest = Date::fromIso8601Milliseconds("9999-12-31T23:59:59.999Z");
    ASSERT_TRUE(latest);
    EXPECT_EQ(Date::fromIso8601Milliseconds(latest->iso8601Milliseconds()), latest);
}

// A stamp read from a log writes back as the same text: the double that holds "….002" lies a hair
// below it, which must not cost a millisecond.
TEST(Date, MillisecondStampsWriteBackAsRead) {
    for (const char* day : {"0001-01-01T00:00:00", "1970-01-01T00:00:00", "2025-03-04T05:06:07",
                            "2520-02-29T23:59:59", "9999-12-31T23:59:59"}) {
        for (int millis = 0; millis < 1000; ++millis) {
            auto text = fmt::format("{}.{:03}Z", day, millis);
            auto date = Date::fromIso8601Milliseconds(text);
            ASSERT_TRUE(date) << text;
            EXPECT_EQ(date->iso8601Milliseconds(), text);
        }
    }
}

} // namespace
