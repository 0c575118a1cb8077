#include "CorvantaDomain/Kit/Base64.h"

#include <array>

namespace corvanta::base64 {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's six bits, or `invalid`: looked up, since frames of terminal output run to megabytes.
constexpr std::uint8_t invalid = 0xff;
constexpr auto values = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}();

std::uint8_t valueOf(char c) {
    return values[static_cast<unsigned char>(c)];
}
} // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Whole groups are written in place: frames of terminal output run to megabytes.
    out.resize(bytes.size() / 3 * 4);
    char* to = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, to += 4) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        to[0] = alphabet[(n >> 18) & 63];
        to[1] = alphabet[(n >> 12) & 63];
        to[2] = alphabet[(n >> 6) & 63];
        to[3] = alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = bytes[i] << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::uint8_t* to = out.data();
    // Every group but the last is four alphabet characters; "=" is invalid there like any other.
    std::size_t whole = text.empty() ? 0 : text.size() - 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        std::uint8_t a = valueOf(text[i]), b = valueOf(text[i + 1]), c = valueOf(text[i + 2]),
                     d = valueOf(text[i + 3]);
        if ((a | b | c | d) & 0xc0) // `invalid` has the bits no value has
            return std::nullopt;
        std::uint32_t n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        to[0] = static_cast<std::uint8_t>(n >> 16);
        to[1] = static_cast<std::uint8_t>(n >> 8);
        to[2] = static_cast<std::uint8_t>(n);
        to += 3;
    }
    if (!text.empty()) {
        // The last group: padding only in its final one or two places.
        std::string_view last = text.substr(whole);
        int padding = last[3] != '=' ? 0 : last[2] != '=' ? 1 : 2;
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            std::uint8_t v = k < 4 - padding ? valueOf(last[static_cast<std::size_t>(k)]) : 0;
            if (v == invalid)
                return std::nullopt;
            n = (n << 6) | v;
        }
        *to++ = static_cast<std::uint8_t>(n >> 16);
        if (padding < 2)
            *to++ = static_cast<std::uint8_t>(n >> 8);
        if (padding < 1)
            *to++ = static_cast<std::uint8_t>(n);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

} // namespace corvanta::base64
