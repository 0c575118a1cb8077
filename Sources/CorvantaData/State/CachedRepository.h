#pragma once

#include "CorvantaData/State/CachedWorktree.h"
#include "CorvantaDomain/Json/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One repository group of the sidebar as last shown, with its worktree rows in order.
struct CachedRepository {
    std::string name;
    std::optional<std::string> fullName;
    std::optional<std::string> defaultBranch;
    std::string path;
    std::vector<CachedWorktree> worktrees;

    bool operator==(const CachedRepository&) const = default;
};

Json toJson(const CachedRepository& repository);
// Throws JsonError when a required key is missing or any key, in a row too, holds the wrong type.
CachedRepository cachedRepositoryFromJson(const Json& value);

} // namespace corvanta
