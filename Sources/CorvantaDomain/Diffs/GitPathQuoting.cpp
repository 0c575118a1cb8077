/*
 * Converts path names between their raw bytes and the double-quoted, backslash-escaped form.
 * Reading goes through quotedPrefix, which walks the escapes and reports how much text it used;
 * unquoted accepts that result only when it covers the whole text. Writing asks needsQuoting
 * first, then emits each byte raw, as a letter escape or as octal digits. The two letter tables
 * are inverses of each other, so a change to one needs the same change in the other for names to
 * survive a round trip.
 */
#include "CorvantaDomain/Diffs/GitPathQuoting.h"

namespace corvanta::gitpath {

namespace {

// The letter of a one-letter escape, or 0 when the byte has none.
char escapeLetter(unsigned char byte) {
    switch (byte) {
    case '\a':
        return 'a';
    case '\b':
        return 'b';
    case '\t':
        return 't';
    case '\n':
        return 'n';
    case '\v':
        return 'v';
    case '\f':
        return 'f';
    case '\r':
        return 'r';
    case '"':
        return '"';
    case '\\':
        return '\\';
    default:
        return 0;
    }
}

// The byte of a one-letter escape, or none for a letter git does not use.
std::optional<char> escapedByte(char letter) {
    switch (letter) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'v':
        return '\v';
    case 'f':
        return '\f';
    case 'r':
        return '\r';
    case '"':
        return '"';
    case '\\':
        return '\\';
    default:
        return std::nullopt;
    }
}

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// DEL (0x7f) counts along with the bytes above it, so each byte of a multi-byte UTF-8 character is
// escaped on its own.
bool mustBeEscaped(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x7f;
}

} // namespace

std::optional<QuotedPrefix> quotedPrefix(std::string_view text) {
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    QuotedPrefix result;
    std::size_t at = 1;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            result.length = at + 1;
            return result;
        }
        // Raw bytes above 0x7f pass here unchanged, so names printed with core.quotePath off are
        // read too.
        if (c != '\\') {
            result.name += c;
            ++at;
            continue;
        }
        if (at + 1 >= text.size())
            return std::nullopt;
        const char letter = text[at + 1];
        if (auto byte = escapedByte(letter)) {
            result.name += *byte;
            at += 2;
            continue;
        }
        // Three octal digits, the first at most 3: one byte.
        if (at + 3 >= text.size() || letter < '0' || letter > '3' || !isOctalDigit(text[at + 2]) ||
            !isOctalDigit(text[at + 3]))
            return std::nullopt;
        // The digits \303 give 3 * 64 + 0 * 8 + 3 = 195, the byte 0xc3. The limit on the first
        // digit keeps the largest value, \377, at 255.
        const int value = (letter - '0') * 64 + (text[at + 2] - '0') * 8 + (text[at + 3] - '0');
        result.name += static_cast<char>(value);
        at += 4;
    }
    return std::nullopt;
}

std::string unquoted(std::string_view text) {
    auto prefix = quotedPrefix(text);
    // A quoted name followed by more text, such as "a" b, has a prefix shorter than the text and
    // so comes back verbatim, quotes included.
    if (!prefix || prefix->length != text.size())
        return std::string(text);
    return std::move(prefix->name);
}

bool needsQuoting(std::string_view name) {
    for (char c : name)
        if (mustBeEscaped(static_cast<unsigned char>(c)))
            return true;
    return false;
}

std::string quoted(std::string_view name) {
    if (!needsQuoting(name))
        return std::string(name);
    std::string text = "\"";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (!mustBeEscaped(byte)) {
            text += c;
        } else if (char letter = escapeLetter(byte)) {
            text += '\\';
            text += letter;
        } else {
            text += '\\';
            // The top two bits, then three and three: 0xc3 becomes 3, 0, 3. All three digits are
            // written even when they are zero, because quotedPrefix reads exactly three.
            text += static_cast<char>('0' + (byte >> 6));
            text += static_cast<char>('0' + ((byte >> 3) & 7));
            text += static_cast<char>('0' + (byte & 7));
        }
    }
    text += '"';
    return text;
}

} // namespace corvanta::gitpath
