#include "CorvantaData/Stacks/Stacks.h"

namespace corvanta {

std::vector<StackCandidate> Stacks::relatedCandidates(const StackReading& reading,
                                                      const std::optional<std::string>& base,
                                                      const std::string& baseRef) const {
    const auto& path = reading.path;
    const auto& checkedOut = reading.checkedOut;
    std::vector<StackCandidate> candidates;
    for (const auto& branch : git.branches(path)) {
        if (base && branch == *base)
            continue;
        if (branch != checkedOut && reading.excluded.contains(branch))
            continue;
        bool isCheckedOut = branch == checkedOut;

        // Queries run one at a time and stop at the first that rules the branch out.
        auto forkCommit = isCheckedOut ? git.tip(branch, path) : git.mergeBase(branch, checkedOut, path);
        if (!forkCommit)
            continue;
        if (git.isAncestor(*forkCommit, baseRef, path))
            continue; // shares nothing with the checked-out branch beyond the base
        auto tipCommit = isCheckedOut ? forkCommit : git.tip(branch, path);
        if (!tipCommit)
            continue;
        StackCandidate candidate;
        candidate.branch = branch;
        candidate.fork = git.commitCount(baseRef, *forkCommit, path);
        candidate.tip = git.commitCount(baseRef, branch, path);
        candidate.forkCommit = *forkCommit;
        candidate.tipCommit = *tipCommit;
        candidates.push_back(std::move(candidate));
    }
    return droppingForks(candidates, checkedOut, path);
}

} // namespace corvanta
