#include "CorvantaDomain/Terminal/TerminalSelection.h"

#include <cmath>

namespace corvanta::TerminalSelection {

std::optional<std::int64_t> endColumn(double width, double cellWidth, std::int64_t columns) {
    if (!(cellWidth > 0) || columns < 1 || !std::isfinite(width) || !std::isfinite(cellWidth))
        return std::nullopt;
    // Clamp before converting so that no distance, however large, overflows the integer.
    double column = std::round(width / cellWidth);
    if (column >= static_cast<double>(columns))
        return columns;
    return column <= 0 ? 0 : static_cast<std::int64_t>(column);
}

} // namespace corvanta::TerminalSelection
