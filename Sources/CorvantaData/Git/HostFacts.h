#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// What was last read of a host directory (a folder of the user's own shown beside the worktrees).
struct HostFacts {
    bool exists = false;
    // Empty when no branch could be read.
    std::string branch;
    bool isDirty = false;
    // None without an upstream.
    std::optional<std::int64_t> aheadOfUpstream;

    bool operator==(const HostFacts&) const = default;
};

} // namespace corvanta
