#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <optional>
#include <set>
#include <string>

namespace corvanta {

// Everything one stack computation of a worktree depends on, read in a few cheap steps, and the
// fingerprint that names that state: a cached stack or facts entry holds only for an equal one.
struct StackReading {
    std::string path;       // the worktree; the key of every cache entry
    std::string checkedOut; // the worktree's recorded branch when git cannot tell
    std::optional<std::string> baseRef;
    std::set<std::string> excluded;
    std::string fingerprint;

    bool operator==(const StackReading&) const = default;

    // The ref listing, the checked-out branch, the base ref, the exclusions (sorted, joined by ","),
    // the configuration's modification time and "#remote-base", run together without separators.
    static std::string fingerprintOf(const std::string& refListing, const std::string& checkedOut,
                                     const std::optional<std::string>& baseRef,
                                     const std::set<std::string>& excluded,
                                     const std::optional<Date>& configModified);
    // Seconds since 2001-01-01T00:00:00Z as the shortest decimal text that reads back as the same double.
    static std::string timeText(Date date);
};

} // namespace corvanta
