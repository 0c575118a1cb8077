#pragma once

#include "CorvantaDomain/Repositories/Worktree.h"

#include <string_view>

namespace corvanta {

// For code that holds only a path: the same test as `Worktree::isPlaceholder`.
inline bool isPlaceholderPath(std::string_view worktreePath) {
    return Worktree::isPlaceholderPath(worktreePath);
}

} // namespace corvanta
