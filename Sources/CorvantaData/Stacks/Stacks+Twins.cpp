/*
 * Orders the candidates from bottom to top and keeps one branch per tip commit. The sort places
 * the preferred twin ahead of its equals, so a single pass that keeps the first branch seen at
 * each commit is enough. The checked-out branch can lose to a published twin, and `stack` then
 * shows that twin in its place.
 */
#include "CorvantaData/Stacks/Stacks.h"

#include <algorithm>
#include <fmt/format.h>

namespace corvanta {

std::vector<std::string> Stacks::collapsingTwins(const std::vector<StackCandidate>& candidates,
                                                 const std::string& checkedOut,
                                                 const std::string& worktreePath) const {
    if (candidates.empty())
        return {};
    std::map<std::string, std::string> tips;
    std::set<std::string> published;
    for (const auto& candidate : candidates) {
        tips[candidate.branch] = candidate.tipCommit;
        // Published means a tracking ref exists on the remote the branch pushes to, its fork's or
        // else origin.
        auto fork = forkOf(worktreePath, candidate.branch);
        auto remote = fork ? fork->remote : std::string("origin");
        if (git.refExists(worktreePath, "refs/remotes/" + remote + "/" + candidate.branch))
            published.insert(candidate.branch);
    }

    struct Ranked {
        const StackCandidate* candidate;
        std::string rank; // published first, then the checked-out branch, then listing order
    };
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (std::size_t position = 0; position < candidates.size(); ++position) {
        const auto& candidate = candidates[position];
        // Position is padded to six digits so that text order matches number order: `000009` sorts
        // before `000010`.
        auto rank = fmt::format("{}{}{:06d}{}", published.contains(candidate.branch) ? '0' : '1',
                                candidate.branch == checkedOut ? '0' : '1', position, candidate.branch);
        ranked.push_back({&candidate, std::move(rank)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.candidate->fork != b.candidate->fork)
            return a.candidate->fork < b.candidate->fork;
        if (a.candidate->tip != b.candidate->tip)
            return a.candidate->tip < b.candidate->tip;
        return a.rank < b.rank;
    });

    std::set<std::string> seen;
    std::vector<std::string> kept;
    // If `a` is checked out, unpublished and listed first, and `b` is its published twin listed
    // second, their ranks are `10000000a` and `01000001b`. With equal fork and tip, `b` sorts
    // first and `a` is skipped.
    for (const auto& entry : ranked)
        if (seen.insert(tips[entry.candidate->branch]).second)
            kept.push_back(entry.candidate->branch);
    return kept;
}

} // namespace corvanta
