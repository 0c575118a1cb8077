#pragma once

// Title-casing of words, by full Unicode case mapping (root locale).

#include <string>
#include <string_view>

namespace corvanta::unicode {

// The first user-perceived character in title case, the rest unchanged ("ǆemal" gives "ǅemal").
std::string withTitlecasedFirst(std::string_view text);
// The first character in title case, the rest lower-cased ("OPUS" gives "Opus").
std::string capitalizedWord(std::string_view text);
// A character counts as lower case when it is one Lowercase code point, or when lower-casing leaves
// it unchanged while upper-casing changes it.
bool isLowercaseCharacter(std::string_view character);

} // namespace corvanta::unicode
