/*
 * Decodes percent escapes in one pass that never looks at its own output again, so "%2541" gives
 * "%41" and not "A".
 */
#include "CorvantaDomain/Kit/PercentDecoding.h"

#include "CorvantaDomain/Kit/HexDigit.h"

namespace corvanta {

namespace {

std::optional<std::string> decoded(std::string_view text, bool keepsZero) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Both digits must lie inside the text; a "%4" at the end is copied as written.
        if (text[index] == '%' && index + 2 < text.size()) {
            int high = hexDigitValue(text[index + 1]);
            int low = hexDigitValue(text[index + 2]);
            if (high >= 0 && low >= 0) {
                if (high == 0 && low == 0 && !keepsZero)
                    return std::nullopt;
                decoded += static_cast<char>(high * 16 + low);
                index += 2;
                continue;
            }
        }
        decoded += text[index];
    }
    return decoded;
}

} // namespace

std::string percentDecoded(std::string_view text) {
    // Dereferencing needs no check: with `keepsZero` true, the one return without a value cannot
    // be reached.
    return *decoded(text, true);
}

std::optional<std::string> percentDecodedWithoutZero(std::string_view text) {
    return decoded(text, false);
}

} // namespace corvanta
