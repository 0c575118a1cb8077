#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvanta {

// One line of a hunk, without its one-character marker.
struct DiffLine {
    enum class Kind { context, addition, deletion };

    Kind kind = Kind::context;
    std::string content;

    bool operator==(const DiffLine&) const = default;
};

std::string_view rawValue(DiffLine::Kind kind);

// Boost-style mixing, shared by the hashes of the diff values.
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace corvanta

template <> struct std::hash<corvanta::DiffLine> {
    std::size_t operator()(const corvanta::DiffLine& line) const noexcept {
        std::size_t seed = static_cast<std::size_t>(line.kind);
        corvanta::hashCombine(seed, std::hash<std::string>{}(line.content));
        return seed;
    }
};
