/*
 * Prunes the candidates down to the line the checked-out branch sits on. Side branches created
 * from another candidate go first, by reflog; what remains is tested in groups of three for a
 * shared fork point. `forkCommit` is where a candidate meets the checked-out branch, and most
 * decisions here compare it with tips or with the fork. Branches are collected by name and removed
 * together, so the survivors keep their order.
 */
#include "CorvantaData/Stacks/Stacks.h"

#include <algorithm>

namespace corvanta {

namespace {

std::vector<StackCandidate> without(const std::vector<StackCandidate>& candidates,
                                    const std::set<std::string>& dropped) {
    if (dropped.empty())
        return candidates;
    std::vector<StackCandidate> kept;
    for (const auto& candidate : candidates)
        if (!dropped.contains(candidate.branch))
            kept.push_back(candidate);
    return kept;
}

} // namespace

std::vector<StackCandidate> Stacks::droppingForks(const std::vector<StackCandidate>& candidates,
                                                  const std::string& checkedOut,
                                                  const std::string& worktreePath) const {
    auto lines = droppingOtherLines(candidates, checkedOut, worktreePath);
    // A fork needs three branches to show: the meeting point and two ways on from it, or three
    // ways on.
    if (lines.size() < 3)
        return lines;
    auto met = meets(lines, checkedOut, worktreePath);
    std::set<std::string> dropped;
    // Visits each group of three once, so four candidates give 4 groups and five give 10. Every
    // group is taken from the unpruned `lines`, so the result does not depend on the order of the
    // groups.
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            for (std::size_t k = j + 1; k < lines.size(); ++k)
                for (auto& name : pastFork({lines[i], lines[j], lines[k]}, met, checkedOut, worktreePath))
                    dropped.insert(std::move(name));
    return without(lines, dropped);
}

std::vector<StackCandidate> Stacks::droppingOtherLines(const std::vector<StackCandidate>& candidates,
                                                       const std::string& checkedOut,
                                                       const std::string& worktreePath) const {
    auto me = std::find_if(candidates.begin(), candidates.end(),
                           [&](const StackCandidate& candidate) { return candidate.branch == checkedOut; });
    // Without the checked-out branch among the candidates there is no line to compare with, so
    // nothing is dropped.
    if (me == candidates.end())
        return candidates;
    std::vector<const StackCandidate*> others;
    // Picks true side branches. With the checked-out tip at c3, a candidate with tip and fork at
    // c2 lies below, and one with tip c5 and fork c3 continues above; neither qualifies. Tip c9
    // with fork c2 leaves the line and does.
    for (const auto& candidate : candidates)
        if (candidate.branch != checkedOut && candidate.forkCommit != candidate.tipCommit &&
            candidate.forkCommit != me->tipCommit)
            others.push_back(&candidate);
    if (others.empty())
        return candidates;

    std::set<std::string> names;
    for (const auto& candidate : candidates)
        names.insert(candidate.branch);
    // The branch the checked-out one was created from stays even when it has moved on since.
    auto parent = git.createdFrom(checkedOut, worktreePath);
    std::set<std::string> dropped;
    for (const auto* other : others) {
        if (parent && *parent == other->branch)
            continue;
        auto source = git.createdFrom(other->branch, worktreePath);
        // A side branch with no known source, or one created from outside the candidates, is kept
        // here and left to the test in groups of three.
        if (source && names.contains(*source))
            dropped.insert(other->branch);
    }
    return without(candidates, dropped);
}

Stacks::Meets Stacks::meets(const std::vector<StackCandidate>& candidates, const std::string& checkedOut,
                            const std::string& worktreePath) const {
    Meets met;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (std::size_t k = i + 1; k < candidates.size(); ++k) {
            const auto& a = candidates[i];
            const auto& b = candidates[k];
            // A set as key makes the pair findable whichever branch is named first.
            std::set<std::string> key{a.branch, b.branch};
            // Pairs with the checked-out branch already know where they meet it.
            if (a.branch == checkedOut)
                met[key] = b.forkCommit;
            else if (b.branch == checkedOut)
                met[key] = a.forkCommit;
            else if (auto base = git.mergeBase(a.branch, b.branch, worktreePath))
                met[key] = *base;
        }
    }
    return met;
}

// Finds branches that leave the checked-out line at a fork. With the checked-out tip at c3 and two
// candidates at c5 and c6, all pairs meeting at c2, both candidates are dropped. In a straight
// line c1, c2, c3 the pairs meet at c1, c1 and c2, so nothing is.
std::vector<std::string> Stacks::pastFork(const std::vector<StackCandidate>& triple, const Meets& meets,
                                          const std::string& checkedOut,
                                          const std::string& worktreePath) const {
    if (triple.size() != 3)
        return {};
    std::optional<std::string> meet;
    // All three pairs must be known and agree on one commit. A pair without a merge base ends the
    // test with nothing dropped.
    for (auto [first, second] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        auto found = meets.find({triple[first].branch, triple[second].branch});
        if (found == meets.end() || (meet && *meet != found->second))
            return {};
        meet = found->second;
    }
    const auto& m = *meet;

    std::vector<const StackCandidate*> past;
    for (const auto& candidate : triple)
        if (candidate.tipCommit != m)
            past.push_back(&candidate);
    // When only one branch goes past the meeting commit, the other two are twins at it, which is
    // no fork.
    if (past.size() < 2)
        return {};

    std::vector<std::string> dropped;
    for (const auto* candidate : past) {
        if (candidate->branch == checkedOut)
            continue;
        // Leaving at the fork itself, or meeting the checked-out line below it, is another line.
        if (candidate->forkCommit == m || !git.isAncestor(m, candidate->forkCommit, worktreePath))
            dropped.push_back(candidate->branch);
    }
    return dropped;
}

} // namespace corvanta
