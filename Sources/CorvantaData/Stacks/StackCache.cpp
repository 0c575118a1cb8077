/*
 * Stores the last stack and the last facts of a worktree path, each beside the fingerprint it was
 * remembered with. A lookup answers only if the path is present and the fingerprint is equal;
 * otherwise the caller has to derive the value and remember it. The two maps share a mutex but are
 * filled independently, so a stack may match while the facts miss.
 */
#include "CorvantaData/Stacks/StackCache.h"

namespace corvanta {

const std::shared_ptr<StackCache>& StackCache::shared() {
    static const auto cache = std::make_shared<StackCache>();
    return cache;
}

std::optional<BranchStack> StackCache::stack(const std::string& path, const std::string& fingerprint) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(path);
    if (found == entries_.end() || found->second.fingerprint != fingerprint)
        return std::nullopt;
    return found->second.stack;
}

void StackCache::remember(const BranchStack& stack, const std::string& path, const std::string& fingerprint) {
    // Copied before the lock is taken, which keeps the copying of the stack outside it.
    Entry entry{fingerprint, stack};
    std::lock_guard lock(mutex_);
    // One entry per path: after remembering under "A" and then "B", a lookup with "A" misses.
    entries_.insert_or_assign(path, std::move(entry));
}

std::optional<StackFacts> StackCache::facts(const std::string& path, const std::string& fingerprint) const {
    std::lock_guard lock(mutex_);
    auto found = factEntries_.find(path);
    if (found == factEntries_.end() || found->second.fingerprint != fingerprint)
        return std::nullopt;
    return found->second.facts;
}

void StackCache::remember(const StackFacts& facts, const std::string& path, const std::string& fingerprint) {
    FactsEntry entry{fingerprint, facts};
    std::lock_guard lock(mutex_);
    factEntries_.insert_or_assign(path, std::move(entry));
}

std::map<std::string, StackCache::Entry> StackCache::entries() const {
    std::lock_guard lock(mutex_);
    // The returned copy is complete before the lock is released, so later changes do not reach it.
    return entries_;
}

std::map<std::string, StackCache::FactsEntry> StackCache::factEntries() const {
    std::lock_guard lock(mutex_);
    return factEntries_;
}

} // namespace corvanta
