#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <set>

namespace corvanta {

// One selected line of one file's diff: the hunk's index in the file and the line's index in the hunk.
struct DiffSelection {
    std::int64_t hunkIndex = 0;
    std::int64_t lineIndex = 0;

    auto operator<=>(const DiffSelection&) const = default;
    bool operator==(const DiffSelection&) const = default;
};

using DiffSelectionSet = std::set<DiffSelection>;

} // namespace corvanta

template <> struct std::hash<corvanta::DiffSelection> {
    std::size_t operator()(const corvanta::DiffSelection& selection) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(selection.hunkIndex);
        seed ^= std::hash<std::int64_t>{}(selection.lineIndex) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                (seed >> 2);
        return seed;
    }
};
