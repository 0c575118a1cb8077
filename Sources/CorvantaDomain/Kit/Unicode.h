#pragma once

// Text as people read it: user-perceived characters (grapheme clusters), full Unicode case mapping
// and Unicode character properties, all through ICU. Offsets are byte offsets into UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::unicode {

// Byte offsets of every grapheme boundary, from 0 to the text's size inclusive.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);
// The user-perceived characters of a text, as views into it.
std::vector<std::string_view> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);

// Full Unicode case mapping (root locale): "ß" upper-cases to "SS", "İ" lower-cases to "i̇".
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Canonical composition (NFC); invalid UTF-8 becomes U+FFFD.
std::string nfc(std::string_view text);

bool isWhiteSpace(char32_t c);  // White_Space
bool isAlphabetic(char32_t c);  // Alphabetic
bool isNumeric(char32_t c);     // Numeric_Type other than None
bool isLowercase(char32_t c);   // Lowercase
bool isUppercase(char32_t c);   // Uppercase
bool isNewline(char32_t c);     // line feed, carriage return, U+000B, U+000C, U+0085, U+2028, U+2029

// The first code point of a text (U+FFFD for invalid UTF-8, 0 for the empty text).
char32_t firstCodePoint(std::string_view text);
// True when every code point of the text satisfies the predicate (and the text is not empty).
bool allCodePoints(std::string_view text, bool (*predicate)(char32_t));
bool anyCodePoint(std::string_view text, bool (*predicate)(char32_t));

// The text without leading and trailing White_Space code points.
std::string_view trimmed(std::string_view text);
std::string_view trimmedStart(std::string_view text);
std::string_view trimmedEnd(std::string_view text);

} // namespace corvanta::unicode
