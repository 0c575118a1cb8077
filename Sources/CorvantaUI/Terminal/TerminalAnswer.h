#pragma once

// What the terminal writes back to the program on its own (query answers, as opposed to typed keys)
// lands in the program's input, and once the program has ended, in the shell's. An answer therefore
// consists of whole escape sequences of printable ASCII only: CSI, DCS and OSC, the last two ended by
// ST or (OSC) BEL. No line end or other control byte can be typed by an answer. No Qt: the fuzz targets
// build it.

#include <string_view>

namespace corvanta {

bool isSafeTerminalAnswer(std::string_view answer);

} // namespace corvanta
