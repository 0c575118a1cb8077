/*
 * Holds one commit for each worktree and branch in a mutex-guarded map, from remember until forget
 * drops it. Reading a tip leaves it in place, so using it only once depends on the caller calling
 * forget.
 */
#include "CorvantaData/Stacks/OverwriteTips.h"

namespace corvanta {

std::string OverwriteTips::key(const std::string& worktreePath, const std::string& branch) {
    return worktreePath + "#" + branch;
}

std::optional<std::string> OverwriteTips::tip(const std::string& worktreePath,
                                              const std::string& branch) const {
    auto wanted = key(worktreePath, branch);
    std::lock_guard lock(mutex_);
    auto found = tips_.find(wanted);
    if (found == tips_.end())
        return std::nullopt;
    return found->second;
}

void OverwriteTips::remember(const std::string& worktreePath, const std::string& branch,
                             const std::string& commit) {
    auto stored = key(worktreePath, branch);
    std::lock_guard lock(mutex_);
    // A second remember for the same worktree and branch replaces the earlier commit.
    tips_.insert_or_assign(std::move(stored), commit);
}

void OverwriteTips::forget(const std::string& worktreePath, const std::string& branch) {
    auto stored = key(worktreePath, branch);
    std::lock_guard lock(mutex_);
    // Erasing an absent key does nothing, so forget may be called without a remembered tip.
    tips_.erase(stored);
}

} // namespace corvanta
