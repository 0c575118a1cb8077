#pragma once

// Byte scanning shared by the tape reader and the direct writer: the well-formed UTF-8 sequences the
// library accepts, and runs of string bytes that need no attention, eight at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvanta::json::bytes {

// Length of the well-formed UTF-8 sequence at `at` (lead byte 0x80 or above), or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF.
inline std::size_t sequenceLength(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(at);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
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
    if (at + length > s.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

namespace detail {
inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highs = 0x8080808080808080ULL;
// High bits set at bytes equal to c; the lowest one set is always a true match.
inline std::uint64_t equalTo(std::uint64_t word, unsigned char c) {
    std::uint64_t x = word ^ (ones * c);
    return (x - ones) & ~x & highs;
}
} // namespace detail

// The index of the first byte from `at` on that is a control character, a quote, a backslash,
// non-ASCII, or (with `slash`) a "/"; a whole block at a time while none is in it. Stops short of the
// last few bytes, which the caller looks at one by one.
template <bool slash> std::size_t skipPlain(std::string_view s, std::size_t at) {
    using namespace detail;
    static_assert(std::endian::native == std::endian::little);
#if defined(__SSE2__)
    // Sixteen at a time where the processor has the instructions: as signed bytes, both the control
    // characters and the non-ASCII ones are below 0x20.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (at + 16 <= s.size()) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
        __m128i found =
            _mm_or_si128(_mm_cmplt_epi8(block, space),
                         _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
        if constexpr (slash)
            found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8('/')));
        if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)))
            return at + static_cast<std::size_t>(std::countr_zero(mask));
        at += 16;
    }
#endif
    while (at + 8 <= s.size()) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + at, sizeof word);
        std::uint64_t found = (word & highs) | ((word - ones * 0x20) & ~word & highs) | equalTo(word, '"') |
                              equalTo(word, '\\');
        if constexpr (slash)
            found |= equalTo(word, '/');
        if (found)
            return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
        at += 8;
    }
    return at;
}

} // namespace corvanta::json::bytes
