#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanta::utf8 {

bool isValid(std::string_view bytes);
// The bytes with every invalid sequence replaced by U+FFFD.
std::string sanitized(std::string_view bytes);
// The longest prefix of `bytes` that does not end inside a multi-byte sequence.
std::string_view withoutCutTail(std::string_view bytes);

// Code points of valid UTF-8 (invalid sequences read as U+FFFD).
std::u32string decode(std::string_view text);
std::string encode(char32_t codePoint);
// Appends the UTF-8 bytes of `codePoint` to `out`.
void append(std::string& out, char32_t codePoint);
std::string encode(std::u32string_view codePoints);

} // namespace corvanta::utf8
