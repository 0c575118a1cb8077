#pragma once

#include <string_view>

namespace corvanta::unicode {

// Case-insensitive substring search over full Unicode case folding, both sides composed (NFC).
// An empty query is found in every text; callers that want it to match nothing say so.
bool containsIgnoringCase(std::string_view text, std::string_view query);

} // namespace corvanta::unicode
