/*
 * Turns the signed distance between two moments into words: it picks a unit, cuts the distance to
 * a whole number of it and lets ICU phrase the result. The text is empty when ICU reports an
 * error.
 */
#include "SessionFeature/Conversations/RelativeDate.h"

#include <cmath>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace corvanta {

std::string relativeDate(std::int64_t seconds, std::int64_t now) {
    auto delta = static_cast<double>(seconds - now);
    auto size = std::fabs(delta);
    struct Scale {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit the distance fills at least once.
    static constexpr Scale scales[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    // Distances under a minute match no scale and stay in seconds.
    double amount = std::trunc(delta);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& scale : scales) {
        if (size >= scale.seconds) {
            // Cutting toward zero keeps the sign and never rounds up: 90000 seconds ago is -1.04
            // days, so -1 day, while 172799 seconds ago is still -1.
            amount = std::trunc(delta / scale.seconds);
            unit = scale.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    formatter.format(amount, unit, text, status);
    if (U_FAILURE(status))
        return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace corvanta
