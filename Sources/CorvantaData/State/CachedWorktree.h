#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One worktree row of the sidebar as last shown, restored at launch before git has been read.
struct CachedWorktree {
    std::string branch;
    std::string path;
    bool isHostDirectory = false;
    bool isDirty = false;
    std::optional<std::int64_t> aheadOfUpstream;
    std::optional<std::int64_t> aheadOfDefault;
    std::optional<std::int64_t> behindDefault;
    std::optional<std::int64_t> behindUpstream;
    std::int64_t lastActivityAt = 0;
    bool hasSession = false;
    std::optional<std::string> stackBase;
    std::vector<std::string> stackBranches;
    std::optional<std::string> stackCheckedOut;

    bool operator==(const CachedWorktree&) const = default;
};

Json toJson(const CachedWorktree& worktree);
// Throws JsonError when a required key is missing or any key holds the wrong type.
CachedWorktree cachedWorktreeFromJson(const Json& value);

} // namespace corvanta
