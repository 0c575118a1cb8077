#pragma once

#include <cstdint>
#include <string>

namespace corvanta {

// One line found by a content search in a worktree.
struct SearchHit {
    std::string file{};
    std::int64_t line = 0;
    std::string text{};

    // Hits on the same line of the same file share an identity.
    std::string id() const { return file + ":" + std::to_string(line); }

    bool operator==(const SearchHit&) const = default;
};

} // namespace corvanta
