#pragma once

#include <cstdint>
#include <optional>

namespace corvanta::TerminalSelection {

// The column boundary a horizontal distance in points reaches, rounded to the nearest boundary and
// held within 0...columns; none without a positive cell width, at least one column, or finite inputs.
std::optional<std::int64_t> endColumn(double width, double cellWidth, std::int64_t columns);

} // namespace corvanta::TerminalSelection
