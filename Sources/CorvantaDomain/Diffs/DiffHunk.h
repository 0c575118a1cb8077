#pragma once

#include "CorvantaDomain/Diffs/DiffLine.h"

#include <cstdint>
#include <vector>

namespace corvanta {

// One hunk of a file's diff. The header's line counts are not kept: the extent follows from the lines.
struct DiffHunk {
    std::int64_t oldStart = 0;
    std::int64_t newStart = 0;
    std::vector<DiffLine> lines;

    bool operator==(const DiffHunk&) const = default;
};

} // namespace corvanta

template <> struct std::hash<corvanta::DiffHunk> {
    std::size_t operator()(const corvanta::DiffHunk& hunk) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(hunk.oldStart);
        corvanta::hashCombine(seed, std::hash<std::int64_t>{}(hunk.newStart));
        for (const auto& line : hunk.lines)
            corvanta::hashCombine(seed, std::hash<corvanta::DiffLine>{}(line));
        return seed;
    }
};
