#pragma once

// Small text rules shared by the line-based text tools: user-perceived characters compared whole,
// classified by their first code point, and texts cut into lines at line feeds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::characters {

// The user-perceived characters of a text, as views into it.
using Characters = std::vector<std::string_view>;

// A character is a letter, a number, upper-case and so on when its first code point is.
bool isLetter(std::string_view character);    // Alphabetic
bool isNumber(std::string_view character);    // has a Unicode numeric value
bool isUppercase(std::string_view character); // Uppercase

// Whether `text` begins with `prefix` and the prefix ends on a character boundary, so that "//"
// does not begin "//\u0301x", whose second character is a slash with an accent.
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);
// Whether `needle` occurs in `text` starting and ending on character boundaries.
bool contains(std::string_view text, std::string_view needle);
// Byte offset of the first character equal to `character` at or after byte `from`, or npos.
std::size_t find(std::string_view text, std::string_view character, std::size_t from = 0);

// Whether `characters` continue at index `at` with the characters of `prefix`.
bool continuesWith(const Characters& characters, std::size_t at, const Characters& prefix);
// The characters from `begin` to `end` (indices) as one text.
std::string_view slice(const Characters& characters, std::size_t begin, std::size_t end);

// Pieces of the text between the characters equal to `separator`, empty pieces kept.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

// The text cut at every line feed, empty lines kept: "a\n" gives "a" and "".
std::vector<std::string_view> lines(std::string_view text);

// Spaces of every kind (Unicode space separators) and tabs, not line breaks.
bool isSpaceOrTab(char32_t c);
std::string_view trimmingSpacesAndTabs(std::string_view text);
// Spaces, tabs and line breaks (Unicode separators, U+000A...U+000D and U+0085).
bool isSpaceOrNewline(char32_t c);
std::string_view trimmingSpacesAndNewlines(std::string_view text);

// Leading run of " " and "\t" characters only, in bytes (each is one byte).
std::size_t leadingSpacesAndTabs(std::string_view text);

} // namespace corvanta::characters
