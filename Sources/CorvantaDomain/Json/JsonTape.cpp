/*
 * Checks JSON text in a single recursive pass and records it as a flat list of values, from which
 * strings and whole values can later be read. The parser moves one cursor through the text and
 * adds an entry for each value, a container ahead of its contents. Anything unacceptable throws
 * out of the whole recursion, and the entry point turns that into an empty result. The reading
 * functions test nothing again: they lean on the checks made in that pass, and expect an index
 * that is on the tape and of the right kind.
 */
#include "CorvantaDomain/Json/JsonTape.h"

#include "CorvantaDomain/Json/JsonBytes.h"
#include "CorvantaDomain/Kit/HexDigit.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <array>
#include <charconv>
#include <limits>

namespace corvanta::json {

namespace {

// What a byte inside a string needs: nothing, a look at the escape it starts, a look at the UTF-8
// sequence it starts, or an end (the closing quote, or a control character, which JSON refuses).
enum Need : unsigned char { plain, backslash, multiByte, quote, control };

// Bytes not set below keep the zero they start with, which is `plain`, so `plain` has to stay the
// first enumerator.
constexpr std::array<unsigned char, 256> stringNeeds = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = control;
    table['"'] = quote;
    table['\\'] = backslash;
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = multiByte;
    return table;
}();

using bytes::sequenceLength;

// The four hex digits at `at`, or -1.
int hexUnit(std::string_view s, std::size_t at) {
    // The length test comes first, so text cut off inside an escape gives -1 and is not read past
    // its end.
    if (at + 4 > s.size())
        return -1;
    int unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        int digit = hexDigitValue(s[at + i]);
        if (digit < 0)
            return -1;
        // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 14, then 14 * 16 +
        // 9 = 233.
        unit = unit * 16 + digit;
    }
    return unit;
}

// Thrown from any depth of the parser and caught in `Tape::parse`, so the parsing methods need no
// result to pass upwards.
struct Refused {};

} // namespace

// Outside the unnamed namespace because `Tape` names this class as its friend, which is what lets
// it fill `values_` directly.
class TapeParser {
public:
    explicit TapeParser(std::string_view text, Tape& tape) : s(text), tape(tape) {}

    // One value with optional space around it must use up the text: "1 2" is refused because the
    // cursor stops at the 2.
    void document() {
        skipSpace();
        value(0);
        skipSpace();
        if (at != s.size())
            throw Refused{};
    }

private:
    std::string_view s;
    Tape& tape;
    // The cursor shared by all the methods. Each parsing method starts with it on the first byte
    // of its item and leaves it just past the last one.
    std::size_t at = 0;

    void skipSpace() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t'))
            ++at;
    }

    // Answers an index and not a reference, since a later push may move the entries. The `end` set
    // here is already right for a value with nothing inside; `container` replaces it once its
    // contents are known.
    std::uint32_t push(Tape::Kind kind) {
        auto index = static_cast<std::uint32_t>(tape.values_.size());
        Tape::Value& v = tape.values_.emplace_back();
        v.kind = kind;
        v.flag = false;
        v.end = index + 1;
        v.unsignedInteger = 0;
        return index;
    }

    void literal(std::string_view word) {
        // Near the end of the text `substr` gives a shorter piece, which then differs from the
        // word, so "tru" is refused here. What follows the word is left to the caller to judge.
        if (s.substr(at, word.size()) != word)
            throw Refused{};
        at += word.size();
    }

    // `depth` is the number of containers around this value. Any first byte not listed goes to
    // `number`, which refuses it unless it is a digit or a minus sign.
    void value(std::size_t depth) {
        if (at >= s.size())
            throw Refused{};
        switch (s[at]) {
        case '{':
            return container(depth, true);
        case '[':
            return container(depth, false);
        case '"':
            return string();
        case 't':
            literal("true");
            // The push finishes before the entry is looked up, so the flag lands in the right
            // place even when the list has just grown.
            tape.values_[push(Tape::Kind::boolean)].flag = true;
            return;
        case 'f':
            literal("false");
            push(Tape::Kind::boolean);
            return;
        case 'n':
            literal("null");
            push(Tape::Kind::null);
            return;
        default:
            return number();
        }
    }

    void container(std::size_t depth, bool isObject) {
        // Only containers count towards the limit, so a scalar inside the deepest one allowed
        // still passes. The limit bounds the recursion here and also that of `Tape::value`, which
        // follows the same nesting.
        if (depth + 1 > maxDepth)
            throw Refused{};
        std::uint32_t index = push(isObject ? Tape::Kind::object : Tape::Kind::array);
        ++at;
        std::uint32_t count = 0;
        skipSpace();
        char close = isObject ? '}' : ']';
        // An empty container has to be caught before the loop, because the loop insists on a
        // member or an element first.
        if (at < s.size() && s[at] == close) {
            ++at;
        } else {
            for (;;) {
                if (isObject) {
                    if (at >= s.size() || s[at] != '"')
                        throw Refused{};
                    // The key is pushed as an ordinary string entry, directly before its value;
                    // `Tape::value` finds the pairs by that order.
                    string();
                    skipSpace();
                    if (at >= s.size() || s[at] != ':')
                        throw Refused{};
                    ++at;
                    skipSpace();
                }
                value(depth + 1);
                ++count;
                skipSpace();
                if (at >= s.size())
                    throw Refused{};
                // After a comma the loop demands another item, so "[1,]" is refused: `value` meets
                // the bracket and `number` rejects it.
                if (s[at] == ',') {
                    ++at;
                    skipSpace();
                    continue;
                }
                if (s[at] != close)
                    throw Refused{};
                ++at;
                break;
            }
        }
        // Looked up again because the pushes for the contents may have moved the entry. For
        // {"a":[1,2]} the object is 0, its key 1, the array 2 and the numbers 3 and 4; the array
        // gets count 2 and end 5, the object count 1 and end 5.
        Tape::Value& v = tape.values_[index];
        v.count = count;
        v.end = static_cast<std::uint32_t>(tape.values_.size());
    }

    void string() {
        std::size_t begin = ++at;
        bool escaped = false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        for (;;) {
            at = json::bytes::skipPlain<false>(s, at);
            if (at >= s.size())
                throw Refused{};
            switch (stringNeeds[bytes[at]]) {
            // Reached only within the last seven bytes of the text, where `skipPlain` has no full
            // block left to test.
            case plain:
                ++at;
                break;
            case multiByte: {
                std::size_t length = sequenceLength(s, at);
                if (length == 0)
                    throw Refused{};
                at += length;
                break;
            }
            case backslash:
                // The flag later makes `Tape::string` resolve the escapes and `plainString` answer
                // none. The text itself is kept as written.
                escaped = true;
                escape();
                break;
            case control:
                throw Refused{};
            case quote: {
                std::uint32_t index = push(Tape::Kind::string);
                Tape::Value& v = tape.values_[index];
                v.flag = escaped;
                // The casts lose nothing, as `Tape::parse` has already refused texts too long for
                // 32 bits. For "ab" at the start of the text, `begin` is 1 and the closing quote
                // is at 3, so the length is 2.
                v.text.offset = static_cast<std::uint32_t>(begin);
                v.text.length = static_cast<std::uint32_t>(at - begin);
                ++at;
                return;
            }
            }
        }
    }

    // Checks the escape at `at` and steps over it.
    void escape() {
        if (at + 1 >= s.size())
            throw Refused{};
        char c = s[at + 1];
        if (c != 'u') {
            if (c != '"' && c != '\\' && c != '/' && c != 'b' && c != 'f' && c != 'n' && c != 'r' && c != 't')
                throw Refused{};
            at += 2;
            return;
        }
        int unit = hexUnit(s, at + 2);
        // A low surrogate may only come second in a pair, so one standing first is refused along
        // with bad digits.
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
            throw Refused{};
        at += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate takes a low one right after it.
            if (at + 1 >= s.size() || s[at] != '\\' || s[at + 1] != 'u')
                throw Refused{};
            // Bad digits give -1, which is below 0xDC00, so the one range test refuses them too.
            int low = hexUnit(s, at + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                throw Refused{};
            at += 6;
        }
    }

    // The grammar is checked by hand before any conversion, because `from_chars` is looser than
    // JSON: it would take "01" or "1.".
    void number() {
        std::size_t begin = at;
        auto digit = [&] { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
        if (at < s.size() && s[at] == '-')
            ++at;
        if (!digit())
            throw Refused{};
        // A leading zero ends the whole part. In "01" the cursor stops at the 1, and the caller
        // refuses it since neither a separator nor an end follows.
        if (s[at] == '0')
            ++at;
        else
            while (digit())
                ++at;
        bool whole = true;
        if (at < s.size() && s[at] == '.') {
            whole = false;
            ++at;
            if (!digit())
                throw Refused{};
            while (digit())
                ++at;
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            whole = false;
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-'))
                ++at;
            if (!digit())
                throw Refused{};
            while (digit())
                ++at;
        }
        const char* first = s.data() + begin;
        const char* last = s.data() + at;
        // As the library reads numbers: whole ones as signed or unsigned 64-bit integers while they
        // fit, everything else as a double.
        if (whole) {
            // The sign picks the type: "-5" becomes a signed entry and "5" an unsigned one. A
            // whole number that does not fit, such as 18446744073709551616, falls through to the
            // double below.
            if (*first == '-') {
                std::int64_t n = 0;
                if (auto r = std::from_chars(first, last, n); r.ec == std::errc{} && r.ptr == last) {
                    tape.values_[push(Tape::Kind::integer)].integer = n;
                    return;
                }
            } else {
                std::uint64_t n = 0;
                if (auto r = std::from_chars(first, last, n); r.ec == std::errc{} && r.ptr == last) {
                    tape.values_[push(Tape::Kind::unsignedInteger)].unsignedInteger = n;
                    return;
                }
            }
        }
        double d = 0;
        auto r = std::from_chars(first, last, d);
        // Out of the double's range the library's own reading decides (it refuses only overflow).
        if (r.ec != std::errc{} || r.ptr != last ||
            !(d <= std::numeric_limits<double>::max() && d >= std::numeric_limits<double>::lowest()))
            throw Refused{};
        tape.values_[push(Tape::Kind::floating)].floating = d;
    }
};

std::optional<Tape> Tape::parse(std::string_view text) {
    // Every value takes at least one byte of text, so below this size the entry indices fit in 32
    // bits as well as the offsets and lengths.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    Tape tape;
    // Only a view is kept: the caller's text must stay alive and unchanged as long as the tape,
    // and any view from `plainString`, is in use.
    tape.text_ = text;
    // Roughly one value per 24 bytes in record-like documents; a guess, not a bound.
    tape.values_.reserve(text.size() / 24 + 16);
    try {
        TapeParser(text, tape).document();
    } catch (const Refused&) {
        return std::nullopt;
    }
    return tape;
}

std::optional<std::string_view> Tape::plainString(std::uint32_t index) const {
    const Value& v = values_[index];
    if (v.flag)
        return std::nullopt;
    return text_.substr(v.text.offset, v.text.length);
}

std::string Tape::string(std::uint32_t index) const {
    const Value& v = values_[index];
    std::string_view raw = text_.substr(v.text.offset, v.text.length);
    if (!v.flag)
        return std::string(raw);
    // Sized exactly first, so that a string kept in a record holds no slack.
    std::size_t size = raw.size();
    for (std::size_t at = raw.find('\\'); at != std::string_view::npos; at = raw.find('\\', at)) {
        if (raw[at + 1] != 'u') {
            size -= 1;
            at += 2;
            continue;
        }
        int unit = hexUnit(raw, at + 2);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A surrogate pair is twelve bytes as written and four in UTF-8.
            size -= 12 - 4;
            at += 12;
        } else {
            size -= 6 - (unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3);
            at += 6;
        }
    }
    std::string out;
    out.reserve(size);
    // Start of the bytes not yet copied. The search resumes here, past the last escape, for the
    // same reason as in the sizing loop.
    std::size_t run = 0;
    for (std::size_t at = raw.find('\\'); at != std::string_view::npos; at = raw.find('\\', run)) {
        out.append(raw, run, at - run);
        char c = raw[at + 1];
        run = at + 2;
        switch (c) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            // Checked when the tape was made: a high surrogate always has its low one after it.
            char32_t unit = static_cast<char32_t>(hexUnit(raw, at + 2));
            run = at + 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                char32_t low = static_cast<char32_t>(hexUnit(raw, at + 8));
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                run = at + 12;
            }
            utf8::append(out, unit);
            break;
        }
        default: // '"', '\\' and '/' stand for themselves
            out += c;
        }
    }
    out.append(raw, run);
    return out;
}

Json Tape::value(std::uint32_t index) const {
    const Value& v = values_[index];
    switch (v.kind) {
    case Kind::object: {
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        // A key fills exactly one entry, so its value is the next one, and the value's `end` is
        // the next key. In {"a":[1,2],"b":3} the keys are at 1 and 5, and the loop stops at 7.
        for (std::uint32_t key = index + 1; key < v.end;) {
            std::uint32_t member = key + 1;
            // A key given twice keeps its last value, as the library's reading does.
            members.insert_or_assign(members.end(), string(key), value(member));
            key = values_[member].end;
        }
        return object;
    }
    case Kind::array: {
        Json array = Json::array();
        auto& elements = array.get_ref<Json::array_t&>();
        // `count` holds direct elements only, which is what this array stores; nested values are
        // reserved for in their own calls.
        elements.reserve(v.count);
        for (std::uint32_t element = index + 1; element < v.end; element = values_[element].end)
            elements.push_back(value(element));
        return array;
    }
    case Kind::string:
        return Json(string(index));
    case Kind::integer:
        return Json(v.integer);
    case Kind::unsignedInteger:
        return Json(v.unsignedInteger);
    case Kind::floating:
        return Json(v.floating);
    case Kind::boolean:
        return Json(v.flag);
    case Kind::null:
        return Json(nullptr);
    }
    return Json();
}

const char* Tape::typeName(Kind kind) {
    switch (kind) {
    case Kind::object:
        return "object";
    case Kind::array:
        return "array";
    case Kind::string:
        return "string";
    case Kind::boolean:
        return "boolean";
    case Kind::null:
        return "null";
    // The three numeric kinds share one name.
    default:
        return "number";
    }
}

} // namespace corvanta::json
