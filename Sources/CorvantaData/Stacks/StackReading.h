#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <map>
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
    std::string repositoryPath; // the main checkout, whose commits all its worktrees share; may be empty
    std::map<std::string, std::string> refs; // full ref name to commit id, from the fingerprint's listing

    bool operator==(const StackReading&) const = default;

    // The commit of a local branch, else of a remote-tracking ref ("origin/main"), as listed.
    std::optional<std::string> commitOf(const std::string& name) const;
    // The refs of a listing of "<ref name> <commit id>" lines; malformed lines are left out.
    static std::map<std::string, std::string> refsOf(const std::string& listing);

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
