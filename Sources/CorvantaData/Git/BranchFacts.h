#pragma once

#include <cstdint>
#include <optional>

namespace corvanta {

// How one local branch stands against the base new work starts from and against its upstream.
struct BranchFacts {
    // Commits on the branch that the base lacks, and the reverse; none without a base.
    std::optional<std::int64_t> ahead;
    std::optional<std::int64_t> behind;
    // None without an upstream, or when the upstream ref is gone.
    std::optional<std::int64_t> aheadOfUpstream;
    std::optional<std::int64_t> behindUpstream;
    // Committer time of the tip, seconds since 1970; 0 when unreadable.
    std::int64_t committedAt = 0;

    bool operator==(const BranchFacts&) const = default;
};

} // namespace corvanta
