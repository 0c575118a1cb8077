/*
 * Appends compact JSON to the caller's string, escaping "/" on both of its paths. The quick path
 * scans a string once, checks its UTF-8 and copies runs of plain bytes; it undoes its work on
 * invalid text, which then goes to the library or is sanitized first. appendValue walks a value
 * recursively and sends strings, keys and signed integers through the same helpers, so a value
 * written as a tree and one written piece by piece agree.
 */
#include "CorvantaDomain/Kit/JsonWriter.h"

#include "CorvantaDomain/Kit/Utf8.h"

#include <array>
#include <charconv>
#include <cstring>

namespace corvanta::json {

namespace {

// What a byte of a string needs: nothing, an escape, or a look at the UTF-8 sequence it starts.
enum Need : unsigned char { plain, escape, multiByte };

// Built at compile time, so that the scan decides with one lookup per byte. Bytes left at zero are
// plain, which includes 0x7F.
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

// Length of the well-formed UTF-8 sequence at `at` (lead byte 0x80 or above), or 0.
std::size_t sequenceLength(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(at);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 lie past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrower ranges refuse overlong forms after 0xE0 and 0xF0, surrogates after 0xED and
        // code points past U+10FFFF after 0xF4: ED A0 80, which would be U+D800, fails because A0
        // is above 9F.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is refused without
    // reading past it.
    if (at + length > s.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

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
    // Remembered so that a bad sequence found late can take back everything already appended, the
    // opening quote included.
    const std::size_t start = out.size();
    out += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t at = 0; at < text.size();) {
        unsigned char need = needs[bytes[at]];
        if (need == plain) {
            ++at;
        } else if (need == escape) {
            // Copies the plain bytes gathered so far and restarts the run after the escaped one:
            // for a"b it appends a, then the escaped quote, and leaves b for the last copy.
            out.append(text.data() + run, at - run);
            appendEscape(out, bytes[at]);
            run = ++at;
        } else if (std::size_t length = sequenceLength(text, at)) {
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
    if (!appendValidString(out, text))
        appendByLibrary(out, Json(std::string(text)));
}

// Unlike appendString, this sanitizes invalid text and scans it again; the second answer goes
// unchecked, so it relies on utf8::sanitized giving valid UTF-8.
void appendText(std::string& out, std::string_view text) {
    if (!appendValidString(out, text))
        appendValidString(out, utf8::sanitized(text));
}

void appendInt(std::string& out, std::int64_t number) {
    // The longest 64-bit number takes 20 characters, sign included, so to_chars cannot run out of
    // room and its error is not looked at.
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
    // Kept apart from the signed case because values above the int64_t maximum would not survive
    // the conversion.
    case Json::value_t::number_unsigned: {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr;
        out.append(digits, end);
        return;
    }
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        appendByLibrary(out, value);
        return;
    }
}

} // namespace corvanta::json
