#include "CorvantaDomain/Kit/Utf8.h"

#include <cstdint>
#include <cstring>

namespace corvanta::utf8 {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Length of the valid sequence starting at `at`, or 0 when it is invalid.
size_t sequenceLength(std::string_view s, size_t at, char32_t& codePoint) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(at);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    size_t length;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, codePoint = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, codePoint = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, codePoint = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > s.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        unsigned char b = byte(at + i);
        if ((b & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Bytes of a maximal invalid prefix to replace by one U+FFFD (the "maximal subpart" rule).
size_t invalidLength(std::string_view s, size_t at) {
    unsigned char b0 = static_cast<unsigned char>(s[at]);
    size_t expected = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
    size_t i = 1;
    while (i < expected && at + i < s.size() && (static_cast<unsigned char>(s[at + i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

} // namespace

bool isValid(std::string_view bytes) {
    char32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        // Runs of ASCII, the bulk of most text, eight bytes at a time.
        if (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        size_t n = sequenceLength(bytes, i, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string sanitized(std::string_view bytes) {
    if (isValid(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    char32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = sequenceLength(bytes, i, cp);
        if (n == 0) {
            out += encode(replacement);
            i += invalidLength(bytes, i);
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view withoutCutTail(std::string_view bytes) {
    // Look back at most three bytes for the start of a sequence that runs past the end.
    size_t size = bytes.size();
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        unsigned char b = static_cast<unsigned char>(bytes[size - back]);
        if ((b & 0xC0) == 0x80)
            continue;
        size_t expected = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        if (expected > back)
            return bytes.substr(0, size - back);
        break;
    }
    return bytes;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = sequenceLength(text, i, cp);
        if (n == 0) {
            out += replacement;
            i += invalidLength(text, i);
        } else {
            out += cp;
            i += n;
        }
    }
    return out;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += "\xEF\xBF\xBD"; // beyond Unicode: U+FFFD rather than bytes no reader accepts
    }
}

std::string encode(char32_t c) {
    std::string out;
    append(out, c);
    return out;
}

std::string encode(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints)
        out += encode(c);
    return out;
}

} // namespace corvanta::utf8
