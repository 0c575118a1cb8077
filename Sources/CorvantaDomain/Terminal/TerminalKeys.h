#pragma once

#include <cstdint>
#include <vector>

namespace corvanta::TerminalKeys {

enum class Arrow { left, right, upward, downward };

// The bytes a terminal pane sends for Option (Alt) with an arrow key: word backward and forward for
// left and right, the arrow's cursor sequence behind an escape for up and down.
std::vector<std::uint8_t> optionArrow(Arrow arrow, bool applicationCursor);

} // namespace corvanta::TerminalKeys
