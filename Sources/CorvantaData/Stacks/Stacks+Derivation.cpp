/*
 * Works out a worktree's branch stack from one reading of its git state. The in-memory cache is
 * asked first, then the persisted facts, and only when both miss are candidates gathered, ordered
 * and stripped of twins. Both lookups go by path and fingerprint, so a reading with a new
 * fingerprint leads to a new derivation.
 */
#include "CorvantaData/Stacks/Stacks.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

#include <algorithm>

namespace corvanta {

BranchStack Stacks::stack(const Worktree& worktree) const {
    return stack(stackReading(worktree));
}

BranchStack Stacks::stack(const StackReading& reading) const {
    const auto& path = reading.path;
    const auto& checkedOut = reading.checkedOut;
    // With no base to measure against, the checked-out branch stands alone and nothing is cached.
    if (!reading.baseRef)
        return BranchStack{std::nullopt, {checkedOut}, checkedOut, stackingBlocker({checkedOut}, path)};

    const auto& baseRef = *reading.baseRef;
    auto base = GitClient::branchName(baseRef);
    auto label = "stack#" + path;

    if (auto remembered = cache->stack(path, reading.fingerprint)) {
        PerformanceLog::record(true, label);
        return *remembered;
    }
    auto record = store.load();
    // Unlike stackFacts, this ignores the stored signing requirement, because the stack does not
    // depend on it.
    if (auto found = record.stackFacts.find(path);
        found != record.stackFacts.end() && found->second.fingerprint == reading.fingerprint) {
        PerformanceLog::record(true, label);
        cache->remember(found->second.facts.stack, path, reading.fingerprint);
        return found->second.facts.stack;
    }
    PerformanceLog::record(false, label);

    auto candidates = relatedCandidates(reading, base, baseRef);
    auto ordered = collapsingTwins(candidates, checkedOut, path);

    // A twin that replaced the checked-out branch is shown in its place.
    auto shown = checkedOut;
    // If `a` is checked out and a published `b` has the same tip, `ordered` holds only `b`, so
    // `shown` becomes `b`.
    if (std::find(ordered.begin(), ordered.end(), checkedOut) == ordered.end() && !ordered.empty()) {
        if (auto own = commitOf(reading, checkedOut)) {
            for (const auto& branch : ordered) {
                if (commitOf(reading, branch) == own) {
                    shown = branch;
                    break;
                }
            }
        }
    }

    std::vector<std::string> branches = ordered;
    // On the base itself the stack stays empty; on another branch without candidates it holds that
    // branch alone.
    if (branches.empty() && checkedOut != base)
        branches = {checkedOut};

    // Built from the candidates, not from `ordered`, so a collapsed twin that pushes to a fork
    // still blocks stacking.
    std::vector<std::string> blockerBranches{checkedOut};
    for (const auto& candidate : candidates)
        blockerBranches.push_back(candidate.branch);

    BranchStack derived{base, std::move(branches), shown, stackingBlocker(blockerBranches, path)};
    cache->remember(derived, path, reading.fingerprint);
    return derived;
}

} // namespace corvanta
