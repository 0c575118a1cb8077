#pragma once

#include "CorvantaData/State/StackFacts.h"
#include "CorvantaDomain/Repositories/BranchStack.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvanta {

// The latest stack and the latest stack facts of each worktree path, each valid only for the
// fingerprint it was derived from. The lock is held for one lookup or one remember, never across
// git; lookups return copies. Entries are replaced, never removed: a stale one simply stops matching.
class StackCache {
public:
    struct Entry {
        std::string fingerprint;
        BranchStack stack;
        bool operator==(const Entry&) const = default;
    };
    struct FactsEntry {
        std::string fingerprint;
        StackFacts facts;
        bool operator==(const FactsEntry&) const = default;
    };

    // The process-wide cache, made on first use.
    static const std::shared_ptr<StackCache>& shared();

    std::optional<BranchStack> stack(const std::string& path, const std::string& fingerprint) const;
    void remember(const BranchStack& stack, const std::string& path, const std::string& fingerprint);
    std::optional<StackFacts> facts(const std::string& path, const std::string& fingerprint) const;
    void remember(const StackFacts& facts, const std::string& path, const std::string& fingerprint);

    std::map<std::string, Entry> entries() const;
    std::map<std::string, FactsEntry> factEntries() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, FactsEntry> factEntries_;
};

} // namespace corvanta
