#include "CorvantaDomain/Terminal/PaneLoad.h"

#include <cmath>
#include <fmt/format.h>

namespace corvanta {

namespace {
// A whole number cut towards zero, written without a fraction (and without a minus on zero).
std::string whole(double value) {
    return fmt::format("{:.0f}", std::trunc(value) + 0.0);
}
} // namespace

std::optional<Date> PaneLoad::busySince(std::optional<Date> previous, double percent, Date now) {
    if (!(percent >= busyPercent))
        return std::nullopt;
    return previous ? previous : now;
}

bool PaneLoad::isHeavy(Date now) const {
    return now.secondsSince(since) >= patience;
}

std::string PaneLoad::summary(Date now) const {
    double minutes = std::trunc(now.secondsSince(since) / 60);
    auto duration = minutes < 2 ? std::string("1 minute") : whole(minutes) + " minutes";
    return busiest + " has held " + whole(percent) + "% of the CPU here for " + duration;
}

} // namespace corvanta
