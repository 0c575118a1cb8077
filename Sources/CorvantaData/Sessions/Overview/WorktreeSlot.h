#pragma once

#include "CorvantaDomain/Repositories/Repository.h"

#include <string>

namespace corvanta {

// Where a launch happens: the repository, the branch checked out there and the worktree folder.
struct WorktreeSlot {
    Repository repository;
    std::string branch;
    std::string path;

    bool operator==(const WorktreeSlot&) const = default;
};

} // namespace corvanta
