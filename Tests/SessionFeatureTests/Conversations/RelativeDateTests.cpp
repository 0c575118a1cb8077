/*
 * Checks the wording relativeDate gives for offsets before and after a fixed moment, so the result
 * does not depend on the clock. The wording follows ICU's default locale, which is process-wide
 * state, so a scope object sets it for one case and restores it before the next.
 */
#include "SessionFeature/Conversations/RelativeDate.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace corvanta;

namespace {

// Puts the process's default locale back after the test.
struct LocaleScope {
    // Initialised before the constructor body runs, so it holds the old default rather than the
    // one set below.
    icu::Locale saved = icu::Locale::getDefault();
    explicit LocaleScope(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    ~LocaleScope() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved, status);
    }
};

TEST(RelativeDateTest, NamedWordingWhereTheLanguageHasOne) {
    constexpr std::int64_t now = 1'760'000'000;
    constexpr std::int64_t minute = 60, hour = 3600, day = 86400;
    struct Case {
        const char* locale;
        std::int64_t offset;
        const char* expected;
    };
    // Partial units are dropped: 3 hours 20 minutes reads as 3 hours, and one second short of two
    // days is still yesterday. French has a word for two days ago where English counts.
    const std::vector<Case> cases{
        {"en_US", 0, "now"},
        {"en_US", -30, "30 seconds ago"},
        {"en_US", -59, "59 seconds ago"},
        {"en_US", -minute, "1 minute ago"},
        {"en_US", -3 * hour - 20 * minute, "3 hours ago"},
        {"en_US", -day, "yesterday"},
        {"en_US", -(2 * day - 1), "yesterday"},
        {"en_US", -2 * day, "2 days ago"},
        {"en_US", -8 * day, "last week"},
        {"en_US", -45 * day, "last month"},
        {"en_US", -400 * day, "last year"},
        {"en_US", -3 * 365 * day, "3 years ago"},
        {"en_US", 2 * hour, "in 2 hours"},
        {"en_US", day, "tomorrow"},
        {"de_DE", -day, "gestern"},
        {"de_DE", -3 * hour, "vor 3 Stunden"},
        {"fr_FR", -2 * day, "avant-hier"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.locale) + " " + std::to_string(test.offset));
        LocaleScope locale(test.locale);
        EXPECT_EQ(relativeDate(now + test.offset, now), test.expected);
    }
}

} // namespace
