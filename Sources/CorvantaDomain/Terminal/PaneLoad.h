#pragma once

// A pane whose processes have kept the processor busy: the session service carries the start of a
// busy stretch from one reading to the next, and the sidebar flags the stretches that last.

#include "CorvantaDomain/Kit/Date.h"

#include <optional>
#include <string>

namespace corvanta {

struct PaneLoad {
    static constexpr double busyPercent = 300; // three cores
    static constexpr double patience = 600;    // seconds of a busy stretch before it counts as heavy

    double percent = 0;  // of one core, as process listings count it
    std::string busiest; // the busiest process's name
    Date since;          // when the busy stretch began

    // The start of the busy stretch after a reading of `percent`: kept or begun now while busy,
    // absent once the load drops below busy.
    static std::optional<Date> busySince(std::optional<Date> previous, double percent, Date now);

    bool isHeavy(Date now) const;
    // "node has held 312% of the CPU here for 2 minutes"
    std::string summary(Date now) const;

    bool operator==(const PaneLoad&) const = default;
};

} // namespace corvanta
