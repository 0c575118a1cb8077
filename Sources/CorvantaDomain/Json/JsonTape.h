#pragma once

// A JSON document checked once and laid out as a flat list of its values, its strings left in the
// text until asked for. Reading a large document into records this way builds no tree of values: one
// small entry per value, no allocation per value.
//
// It accepts only what `json::parse` accepts. Where it cannot be sure of the same answer (a number out
// of the double's range, a document over 4 GB) it refuses, and the caller reads the text the slower
// way, which then decides.

#include "CorvantaDomain/Json/HugePageAllocator.h"
#include "CorvantaDomain/Json/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::json {

class Tape {
public:
    enum class Kind : std::uint8_t {
        object,
        array,
        string,
        integer,
        unsignedInteger,
        floating,
        boolean,
        null
    };

    struct Value {
        Kind kind;
        bool flag;         // a boolean's value; for a string, whether it holds escapes
        std::uint32_t end; // the index after this value and everything inside it
        union {
            struct {
                std::uint32_t offset; // of the string's first byte after its quote
                std::uint32_t length; // up to its closing quote, escapes as written
            } text;
            std::uint32_t count; // members of an object, elements of an array
            std::int64_t integer;
            std::uint64_t unsignedInteger;
            double floating;
        };
    };

    // The tape of `text`, or none when it is not JSON, nests deeper than maxDepth, or holds what only
    // the slower reading may judge.
    static std::optional<Tape> parse(std::string_view text);

    // Values are numbered in document order; the document itself is value 0. An object's members
    // follow it as key, value, key, value; an array's elements follow it in order.
    const Value& operator[](std::uint32_t index) const { return values_[index]; }
    // The index of the value after `index` and its contents: the next member or element.
    std::uint32_t next(std::uint32_t index) const { return values_[index].end; }

    // A string's text with its escapes resolved.
    std::string string(std::uint32_t index) const;
    // A string's text as written when it has no escapes, else none.
    std::optional<std::string_view> plainString(std::uint32_t index) const;
    // The value and its contents as the library's value, as `json::parse` would have made it.
    Json value(std::uint32_t index) const;
    // The library's name of the value's type ("object", "number", ...), as in the readers' messages.
    static const char* typeName(Kind kind);

private:
    std::string_view text_;
    // One entry per value: megabytes for a large document, filled at once.
    std::vector<Value, HugePageAllocator<Value>> values_;
    friend class TapeParser;
};

} // namespace corvanta::json
