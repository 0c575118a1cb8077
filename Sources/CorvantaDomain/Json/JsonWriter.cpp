/*
 * Appends JSON text to the end of a buffer the caller owns. A value is written by walking its
 * tree, and strings go through one scan that copies untouched stretches in bulk and takes back its
 * own output if it meets invalid UTF-8. The public string functions differ only in what they do
 * after such a failure. Commas and colons come only from the walk over a value, so a caller
 * assembling an object piece by piece must add its own.
 */
#include "CorvantaDomain/Json/JsonWriter.h"

#include "CorvantaDomain/Json/JsonBytes.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <array>
#include <charconv>
#include <cstring>

namespace corvanta::json {

namespace {

// What a byte of a string needs: nothing, an escape, or a look at the UTF-8 sequence it starts.
enum Need : unsigned char { plain, escape, multiByte };

// The escapes marked here must match the bytes `skipPlain<true>` stops at: one it passed over
// would be copied unescaped. Entries not set stay zero, which is `plain`.
constexpr std::array<unsigned char, 256> needs = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = escape;
    table['"'] = escape;
    table['\\'] = escape;
    table['/'] = escape;
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = multiByte;
    return table;
}();

using bytes::sequenceLength;

void appendEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '/':
        out += "\\/";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default: {
        static constexpr char hex[] = "0123456789abcdef";
        char code[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(code, sizeof code);
    }
    }
}

// The library's own writing, with its replacement of invalid UTF-8, and every "/" escaped after it;
// for the rare text that is not valid UTF-8 and the value kinds a parse never makes.
void appendByLibrary(std::string& out, const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Outside strings JSON never holds "/", so escaping every one in the text is exact.
    std::size_t from = 0;
    for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', from)) {
        out.append(text, from, at - from);
        out += "\\/";
        from = at + 1;
    }
    out.append(text, from);
}

// Appends the quoted, escaped text when it is valid UTF-8; otherwise appends nothing and answers false.
bool appendValidString(std::string& out, std::string_view text) {
    // Remembered so that a failure can cut the buffer back to what the caller had, opening quote
    // included.
    const std::size_t start = out.size();
    out += '"';
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t at = 0; at < text.size();) {
        at = bytes::skipPlain<true>(text, at);
        if (at >= text.size())
            break;
        unsigned char need = needs[data[at]];
        // Happens only in the last seven bytes, which `skipPlain` leaves to be looked at singly.
        if (need == plain) {
            ++at;
        } else if (need == escape) {
            // The pending stretch goes out before the escape, and the next one starts after the
            // escaped byte. For a/b this copies a, adds \/ and leaves b for the append after the
            // loop.
            out.append(text.data() + run, at - run);
            appendEscape(out, data[at]);
            run = ++at;
        } else if (std::size_t length = sequenceLength(text, at)) {
            // A valid sequence stays in the pending stretch and is copied unchanged with it.
            at += length;
        } else {
            out.resize(start);
            return false;
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
    return true;
}

} // namespace

void appendString(std::string& out, std::string_view text) {
    // The failed attempt leaves nothing behind, so the fallback writes the whole string again from
    // its opening quote.
    if (!appendValidString(out, text))
        appendByLibrary(out, Json(std::string(text)));
}

void appendText(std::string& out, std::string_view text) {
    // The second answer is not looked at, so this relies on `utf8::sanitized` giving text that
    // `sequenceLength` accepts throughout.
    if (!appendValidString(out, text))
        appendValidString(out, utf8::sanitized(text));
}

void appendInt(std::string& out, std::int64_t number) {
    // The longest 64-bit number, signed or unsigned, takes 20 characters, so the conversion cannot
    // run out of room and its error code is not needed.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

void appendBool(std::string& out, bool flag) {
    out += flag ? "true" : "false";
}

void appendDate(std::string& out, Date date) {
    appendString(out, date.iso8601());
}

// Recurses once for each level of nesting, so stack use grows with the depth of the value.
void appendValue(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        const auto& members = value.get_ref<const Json::object_t&>();
        out += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, key);
            out += ':';
            appendValue(out, member);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        const auto& elements = value.get_ref<const Json::array_t&>();
        out += '[';
        bool first = true;
        for (const auto& element : elements) {
            if (!first)
                out += ',';
            first = false;
            appendValue(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        appendBool(out, value.get<bool>());
        return;
    case Json::value_t::number_integer:
        appendInt(out, value.get<std::int64_t>());
        return;
    // Kept apart from `appendInt`, because a number above the signed range would change on the
    // way: 18446744073709551615 would come out as -1.
    case Json::value_t::number_unsigned: {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr;
        out.append(digits, end);
        return;
    }
    case Json::value_t::null:
        out += "null";
        return;
    // Floating-point numbers go through the library so that their digits are the ones `dump`
    // chooses.
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        appendByLibrary(out, value);
        return;
    }
}

} // namespace corvanta::json
