#pragma once

// The whitespace rules applied to a whole text when the editor saves it. A carriage return right
// before a line feed belongs to the line end: it is kept, and spaces before it count as trailing.

#include "CorvantaDomain/Text/EditorConfigSettings.h"

#include <string>
#include <string_view>

namespace corvanta::Whitespace {

// Every line without its trailing spaces and tabs; the lines and a final line feed stay.
std::string strippingTrailingWhitespace(std::string_view text);
// Exactly one line end at the end of a non-empty text; the empty text stays empty.
std::string ensuringTrailingNewline(std::string_view text);
// Both of the above, each unless the settings disable it (an unspoken preference counts as on).
std::string cleanedForSaving(std::string_view text, const EditorConfigSettings& settings);

} // namespace corvanta::Whitespace
