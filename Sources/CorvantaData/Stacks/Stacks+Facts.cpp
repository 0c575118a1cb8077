/*
 * Computes a worktree's stack together with its out-of-place, unpushed and unsigned branches. One
 * reading supplies the fingerprint for the memory cache, the persisted record and the derivation,
 * which ties the stored facts to the state they were looked up under. The three checks each walk
 * the finished stack and ask git about one branch at a time.
 */
#include "CorvantaData/Stacks/Stacks.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

namespace corvanta {

StackFacts Stacks::stackFacts(const Worktree& worktree) const {
    auto reading = stackReading(worktree);
    const auto& path = reading.path;
    bool signing = requiresSignedCommits();
    // Facts depend on the signing requirement too; the persisted record keeps it beside the fingerprint.
    auto memoryKey = reading.fingerprint + (signing ? "true" : "false");
    auto label = "stack-facts#" + path;

    if (auto remembered = cache->facts(path, memoryKey)) {
        PerformanceLog::record(true, label);
        return *remembered;
    }
    auto record = store.load();
    // A hit is copied into memory under the combined key, so the next call need not load the
    // store.
    if (auto found = record.stackFacts.find(path); found != record.stackFacts.end() &&
                                                   found->second.fingerprint == reading.fingerprint &&
                                                   found->second.requiresSigning == signing) {
        PerformanceLog::record(true, label);
        cache->remember(found->second.facts, path, memoryKey);
        return found->second.facts;
    }
    PerformanceLog::record(false, label);

    StackFacts facts;
    // Passing the same reading lets this reuse a persisted stack whose fingerprint matches, even
    // when the facts were rejected over the signing requirement.
    facts.stack = stack(reading);
    facts.outOfPlace = outOfPlace(facts.stack, path);
    facts.unpushed = unpushed(facts.stack, path);
    facts.unsigned_ = unsignedBranches(facts.stack, path);
    cache->remember(facts, path, memoryKey);

    CachedStackFacts cached{reading.fingerprint, signing, facts, Date::now()};
    // Replaces the path's earlier entry, so one set of facts is kept per worktree.
    store.update([&](AppMetadata& stored) { stored.stackFacts.insert_or_assign(path, cached); });
    return facts;
}

std::vector<std::string> Stacks::outOfPlace(const BranchStack& stack, const std::string& path) const {
    if (!stack.base)
        return {};
    // For base `main` this prefers `refs/remotes/origin/main` and falls back to the local `main`
    // when that ref does not exist.
    auto remoteBase = "refs/remotes/origin/" + *stack.base;
    auto baseRef = git.refExists(path, remoteBase) ? remoteBase : *stack.base;
    std::vector<std::string> found;
    for (const auto& branch : stack.branches) {
        // With `a` below `b`, amending `a` leaves `b` without its parent's new tip, so `b` is
        // listed, while `a` is still compared with the base alone.
        auto parent = branch == stack.branches.front() ? baseRef : stack.parent(branch).value_or(baseRef);
        if (!git.isAncestor(parent, branch, path))
            found.push_back(branch);
    }
    return found;
}

std::vector<std::string> Stacks::unpushed(const BranchStack& stack, const std::string& path) const {
    std::vector<std::string> found;
    for (const auto& branch : stack.branches) {
        auto fork = forkOf(path, branch);
        auto tracking = "refs/remotes/" + (fork ? fork->remote : std::string("origin")) + "/" + branch;
        // The count covers commits on the branch that its tracking ref lacks: two ahead lists it,
        // merely behind gives 0 and does not. A missing tracking ref lists it without counting.
        if (!git.refExists(path, tracking) || git.commitCount(tracking, branch, path) >= 1)
            found.push_back(branch);
    }
    return found;
}

std::vector<std::string> Stacks::unsignedBranches(const BranchStack& stack, const std::string& path) const {
    if (!requiresSignedCommits())
        return {};
    std::vector<std::string> found;
    for (const auto& branch : stack.branches)
        if (!git.isCommitSigned(path, branch))
            found.push_back(branch);
    return found;
}

} // namespace corvanta
