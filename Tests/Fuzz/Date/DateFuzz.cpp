// Dates as the state document stores them: any text that reads as a date writes back as text that
// reads as the same instant, so a record survives being read and written again.

#include "CorvantaDomain/Kit/Date.h"
#include "Fuzz/FuzzSupport.h"

#include <cmath>
#include <cstring>

using namespace corvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);

    if (auto date = Date::fromIso8601(text)) {
        FUZZ_CHECK(date->wholeSeconds() == *date);
        auto written = date->iso8601();
        FUZZ_CHECK(Date::fromIso8601(written) == date);
        // A date written in UTC is written exactly as it was read.
        if (text.ends_with('Z'))
            FUZZ_CHECK(written == text);
        auto precise = date->iso8601Milliseconds();
        FUZZ_CHECK(Date::fromIso8601Milliseconds(precise) == date);
    }

    if (auto date = Date::fromIso8601Milliseconds(text)) {
        auto written = date->iso8601Milliseconds();
        auto reread = Date::fromIso8601Milliseconds(written);
        FUZZ_CHECK(reread.has_value());
        FUZZ_CHECK(std::abs(reread->secondsSince1970 - date->secondsSince1970) < 5e-4);
        FUZZ_CHECK(Date::fromIso8601(date->iso8601()) == date->wholeSeconds());
    }

    // Any instant from year 1 to year 9999 writes as text that reads back to its whole second.
    if (size >= sizeof(double)) {
        double seconds;
        std::memcpy(&seconds, data, sizeof seconds);
        const Date first = Date::distantPast();
        const Date end = Date::fromUtc(9999, 12, 31, 23, 59, 59);
        if (std::isfinite(seconds) && seconds >= first.secondsSince1970 && seconds < end.secondsSince1970) {
            auto date = Date::fromSeconds(seconds);
            FUZZ_CHECK(Date::fromIso8601(date.iso8601()) == date.wholeSeconds());
        }
    }
    return 0;
}
