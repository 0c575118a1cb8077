#pragma once

#include "CorvantaDomain/Diffs/DiffHunk.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One file of a diff. Its identity in lists is its path.
struct DiffFile {
    std::string path;
    bool isNew = false;
    std::vector<DiffHunk> hunks;
    // Counted once from the hunks when the value is made.
    std::int64_t additions = 0;
    std::int64_t deletions = 0;

    DiffFile() = default;
    DiffFile(std::string path, std::vector<DiffHunk> hunks, bool isNew = false);

    const std::string& id() const { return path; }

    // The index of the first hunk whose new side holds the new-file line `containing`.
    std::optional<std::size_t> hunkIndex(std::optional<std::int64_t> containing) const;

    bool operator==(const DiffFile&) const = default;
};

} // namespace corvanta

template <> struct std::hash<corvanta::DiffFile> {
    std::size_t operator()(const corvanta::DiffFile& file) const noexcept {
        std::size_t seed = std::hash<std::string>{}(file.path);
        corvanta::hashCombine(seed, file.isNew ? 1 : 0);
        for (const auto& hunk : file.hunks)
            corvanta::hashCombine(seed, std::hash<corvanta::DiffHunk>{}(hunk));
        corvanta::hashCombine(seed, std::hash<std::int64_t>{}(file.additions));
        corvanta::hashCombine(seed, std::hash<std::int64_t>{}(file.deletions));
        return seed;
    }
};
