/*
 * Converts between UTF-8 and UTF-16, replacing malformed input with U+FFFD instead of failing.
 * Both walks over UTF-8 step through the same decoder, so a counted length always agrees with the
 * units a conversion produces.
 */
#include "CorvantaUI/Highlighting/Utf16Text.h"

#include "CorvantaDomain/Kit/Utf8.h"

#include <utility>

namespace corvanta {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes the character at `index`, giving the code point and how many bytes it takes. An invalid or
// cut sequence reads as U+FFFD taking one byte, as decoders that replace errors do.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t index) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(index);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A stray continuation byte, 0xC0 or 0xC1 (which could only begin overlong forms), or 0xF5
        // and up, which would lie beyond U+10FFFF.
        return {replacementCharacter, 1};
    }
    if (index + length > text.size())
        return {replacementCharacter, 1};
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(index + i);
        if ((next & 0xC0) != 0x80)
            return {replacementCharacter, 1};
        value = (value << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below the
    // minimum 0x800, and ED A0 80 to the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {replacementCharacter, 1};
    return {value, length};
}

} // namespace

Utf16Text Utf16Text::fromUtf8(std::string_view utf8) {
    Utf16Text result;
    // Units never outnumber bytes: a four-byte character gives two units, and anything shorter
    // gives one.
    result.units.reserve(utf8.size());
    result.byteOffsets.reserve(utf8.size() + 1);
    std::size_t index = 0;
    while (index < utf8.size()) {
        auto [c, length] = decodeAt(utf8, index);
        if (c >= 0x10000) {
            // U+1F600 leaves the offset 0xF600, whose upper ten bits give 0xD83D and lower ten
            // 0xDE00.
            char32_t offset = c - 0x10000;
            result.units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            result.units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
            result.byteOffsets.push_back(index);
            result.byteOffsets.push_back(index);
        } else {
            result.units.push_back(static_cast<char16_t>(c));
            result.byteOffsets.push_back(index);
        }
        index += length;
    }
    // Lets a span that ends at the last unit find its end in the bytes; for empty input this is
    // the sole entry.
    result.byteOffsets.push_back(utf8.size());
    return result;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t count = 0;
    std::size_t index = 0;
    while (index < utf8.size()) {
        auto [c, length] = decodeAt(utf8, index);
        // Characters past U+FFFF take a surrogate pair.
        count += c >= 0x10000 ? 2 : 1;
        index += length;
    }
    return count;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // Undoes the split: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // step of `i` then skips the low half, which would otherwise be read as a lone
            // surrogate.
            utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            utf8::append(out, replacementCharacter);
        } else {
            utf8::append(out, unit);
        }
    }
    return out;
}

} // namespace corvanta
