#pragma once

#include <string>
#include <string_view>

namespace corvanta {

// A child's output bytes as text. Invalid UTF-8 is replaced by U+FFFD rather than dropping the
// whole stream, so a failing tool never reads as one that printed nothing. When `cut` (the bytes
// stop at an output limit), a character cut in two at the end is left out.
// `replaced`, when given, is set to whether any bytes were replaced.
std::string processOutputText(std::string_view bytes, bool cut, bool* replaced = nullptr);

} // namespace corvanta
