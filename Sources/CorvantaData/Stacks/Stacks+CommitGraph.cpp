/*
 * Answers the commit graph questions of a stack derivation from the cheapest source that knows:
 * the reading's listed refs for names, equal ids and then the graph cache for merge bases and
 * counts, and git last. Names go through commitOf first, because cached answers hold for commit
 * ids and not for names that can move.
 */
#include "CorvantaData/Stacks/Stacks.h"

namespace corvanta {

namespace {

// Worktrees share their main checkout's commits, and so its answers.
const std::string& graphKey(const StackReading& reading) {
    return reading.repositoryPath.empty() ? reading.path : reading.repositoryPath;
}

} // namespace

std::optional<std::string> Stacks::commitOf(const StackReading& reading, const std::string& name) const {
    if (auto listed = reading.commitOf(name))
        return listed;
    return git.tip(name, reading.path);
}

std::optional<std::string> Stacks::mergeBaseOf(const StackReading& reading, const std::string& first,
                                               const std::string& second) const {
    if (first == second)
        return first;
    const auto& repository = graphKey(reading);
    if (auto known = graph->mergeBase(repository, first, second))
        return known;
    auto base = git.mergeBase(first, second, reading.path);
    // Without an answer nothing is stored, so the next call asks git again.
    if (base)
        graph->rememberMergeBase(repository, first, second, *base);
    return base;
}

// A missing merge base compares unequal to any id, so the result is then false; a commit counts as
// its own ancestor.
bool Stacks::isAncestorOf(const StackReading& reading, const std::string& ancestor,
                          const std::string& of) const {
    // A commit contained in another is the one merge base of the two.
    return mergeBaseOf(reading, ancestor, of) == ancestor;
}

// Direction matters: in a history A, B, C, from A to C is 2 and from C to A is 0.
std::int64_t Stacks::commitsBetween(const StackReading& reading, const std::string& from,
                                    const std::string& to) const {
    if (from == to)
        return 0;
    const auto& repository = graphKey(reading);
    if (auto known = graph->commitCount(repository, from, to))
        return *known;
    auto counted = git.commitCount(reading.path, from + ".." + to);
    // A count git could not give is returned as 0 but not remembered.
    if (!counted)
        return 0;
    graph->rememberCommitCount(repository, from, to, *counted);
    return *counted;
}

} // namespace corvanta
