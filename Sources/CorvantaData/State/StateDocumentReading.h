#pragma once

// Reading the state document's records straight from its tape. Anything the tape cannot settle the
// same way as the library's values would is refused, and the document is read the library's way
// instead, which then decides: so no reader here needs to tell one fault from another.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Json/JsonTape.h"
#include "CorvantaDomain/Kit/Date.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::statedocument {

using json::Tape;

// Thrown where the library's reading, not the tape's, must decide.
struct Refused {};

inline void expect(const Tape& tape, std::uint32_t at, Tape::Kind kind) {
    if (tape[at].kind != kind)
        throw Refused{};
}

inline void read(const Tape& tape, std::uint32_t at, std::string& out) {
    expect(tape, at, Tape::Kind::string);
    // A fresh string of the text's own size: assigning into the empty one would round its capacity up.
    out = tape.string(at);
}

inline void read(const Tape& tape, std::uint32_t at, Date& out) {
    expect(tape, at, Tape::Kind::string);
    auto plain = tape.plainString(at);
    auto date = plain ? Date::fromIso8601(*plain) : Date::fromIso8601(tape.string(at));
    if (!date)
        throw Refused{};
    out = *date;
}

inline void read(const Tape& tape, std::uint32_t at, bool& out) {
    expect(tape, at, Tape::Kind::boolean);
    out = tape[at].flag;
}

inline void read(const Tape& tape, std::uint32_t at, std::int64_t& out) {
    const Tape::Value& value = tape[at];
    switch (value.kind) {
    case Tape::Kind::integer:
        out = value.integer;
        return;
    case Tape::Kind::unsignedInteger:
        if (value.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw Refused{};
        out = static_cast<std::int64_t>(value.unsignedInteger);
        return;
    case Tape::Kind::floating:
        // Which fractions still count as whole is the kit's reader's to say.
        out = json::asInt(tape.value(at));
        return;
    default:
        throw Refused{};
    }
}

// The value at `at`, when it is not 0, read into a fresh optional.
template <class T> void read(const Tape& tape, std::uint32_t at, std::optional<T>& out) {
    if (at == 0) {
        out.reset();
        return;
    }
    read(tape, at, out.emplace());
}

// The members `names` of the object at `at`, 0 for those missing or null; a name given twice is
// refused, its last value counting. Names in the order the document writes them are found first time.
template <std::size_t N>
std::array<std::uint32_t, N> fields(const Tape& tape, std::uint32_t at,
                                    const std::array<std::string_view, N>& names) {
    expect(tape, at, Tape::Kind::object);
    std::array<std::uint32_t, N> found{};
    std::size_t hint = 0;
    std::string unescaped;
    for (std::uint32_t key = at + 1; key < tape.next(at);) {
        std::uint32_t value = key + 1;
        auto plain = tape.plainString(key);
        if (!plain)
            unescaped = tape.string(key);
        std::string_view name = plain ? *plain : std::string_view(unescaped);
        std::size_t index = hint < N && names[hint] == name ? hint : N;
        for (std::size_t i = 0; index == N && i < N; ++i)
            if (names[i] == name)
                index = i;
        if (index < N) {
            if (found[index] != 0)
                throw Refused{};
            found[index] = tape[value].kind == Tape::Kind::null ? 0 : value;
            hint = index + 1;
        }
        key = tape.next(value);
    }
    return found;
}

inline std::uint32_t required(std::uint32_t at) {
    if (at == 0)
        throw Refused{};
    return at;
}

} // namespace corvanta::statedocument
