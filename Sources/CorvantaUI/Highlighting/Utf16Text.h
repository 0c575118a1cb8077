#pragma once

// Conversions between the UTF-8 of lines and tokens and the UTF-16 that the grammars parse and that
// classified ranges count in.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// UTF-16 text made from UTF-8, remembering where each code unit came from, so that spans of code units
// can be cut back out of the original bytes exactly. An invalid byte becomes one U+FFFD.
struct Utf16Text {
    std::u16string units;
    // The byte offset in the UTF-8 source of the character each code unit belongs to, plus one entry
    // for the end: units.size() + 1 entries. Both units of a surrogate pair name the character's start.
    std::vector<std::size_t> byteOffsets;

    static Utf16Text fromUtf8(std::string_view utf8);
};

// The number of UTF-16 code units the UTF-8 text takes (an invalid byte counts as one U+FFFD).
std::size_t utf16Length(std::string_view utf8);

// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view utf16);

} // namespace corvanta
