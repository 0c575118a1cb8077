/*
 * Caches fork answers in a mutex-guarded map. A lookup whose date differs from the stored one
 * reads as unasked, and the next real answer overwrites the stale entry.
 */
#include "CorvantaData/Agents/ForkRemotes.h"

namespace corvanta {

// The tab keeps the parts apart: without it, "ab" with "c" and "a" with "bc" would share an entry.
std::string ForkRemotes::key(std::string_view worktreePath, std::string_view branch) {
    std::string key(worktreePath);
    key += '\t';
    key += branch;
    return key;
}

ForkAnswer ForkRemotes::answer(std::string_view worktreePath, std::string_view branch,
                               const std::optional<Date>& modified) const {
    auto wanted = key(worktreePath, branch);
    std::lock_guard lock(mutex_);
    auto found = entries_.find(wanted);
    if (found == entries_.end() || found->second.modified != modified)
        return ForkAnswer::unasked();
    return found->second.answer;
}

void ForkRemotes::store(std::string_view worktreePath, std::string_view branch, ForkAnswer answer,
                        const std::optional<Date>& modified) {
    if (answer.kind == ForkAnswer::Kind::unasked)
        return;
    auto stored = key(worktreePath, branch);
    std::lock_guard lock(mutex_);
    entries_[std::move(stored)] = Entry{std::move(answer), modified};
}

} // namespace corvanta
