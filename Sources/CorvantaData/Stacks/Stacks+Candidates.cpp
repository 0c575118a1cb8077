#include "CorvantaData/Stacks/Stacks.h"

namespace corvanta {

std::vector<StackCandidate> Stacks::relatedCandidates(const StackReading& reading,
                                                      const std::optional<std::string>& base,
                                                      const std::string& baseRef) const {
    const auto& path = reading.path;
    const auto& checkedOut = reading.checkedOut;
    // Tips come from the reading's listing, and the graph questions about them are asked by commit
    // id: the answers hold for as long as the ids, so re-derivations and sibling worktrees reuse them.
    const auto own = commitOf(reading, checkedOut);
    const auto baseCommit = commitOf(reading, baseRef);
    std::vector<StackCandidate> candidates;
    for (const auto& branch : git.branches(path)) {
        if (base && branch == *base)
            continue;
        if (branch != checkedOut && reading.excluded.contains(branch))
            continue;
        bool isCheckedOut = branch == checkedOut;

        // Queries run one at a time and stop at the first that rules the branch out.
        auto tipCommit = isCheckedOut ? own : commitOf(reading, branch);
        if (!tipCommit)
            continue;
        auto forkCommit = isCheckedOut ? tipCommit
                          : own        ? mergeBaseOf(reading, *tipCommit, *own)
                                       : std::nullopt;
        if (!forkCommit)
            continue;
        if (baseCommit && isAncestorOf(reading, *forkCommit, *baseCommit))
            continue; // shares nothing with the checked-out branch beyond the base
        StackCandidate candidate;
        candidate.branch = branch;
        candidate.fork = baseCommit ? commitsBetween(reading, *baseCommit, *forkCommit) : 0;
        candidate.tip = baseCommit ? commitsBetween(reading, *baseCommit, *tipCommit) : 0;
        candidate.forkCommit = *forkCommit;
        candidate.tipCommit = *tipCommit;
        candidates.push_back(std::move(candidate));
    }
    return droppingForks(candidates, checkedOut, path);
}

} // namespace corvanta
