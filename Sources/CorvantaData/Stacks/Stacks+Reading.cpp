/*
 * Gathers the inputs of a stack derivation in one value, so that later steps work from the same
 * git state, and sums them up in a fingerprint that the caches compare.
 */
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Stacks/Stacks.h"

namespace corvanta {

StackReading Stacks::stackReading(const Worktree& worktree) const {
    StackReading reading;
    reading.path = worktree.path;
    reading.repositoryPath = worktree.repositoryPath;
    // Git's current answer wins over the name the worktree value carries, which serves only when
    // git reports no branch.
    reading.checkedOut = git.currentBranch(worktree.path).value_or(worktree.branch);
    reading.baseRef =
        git.defaultBaseRef(Repository{worktree.repositoryName, worktree.repositoryPath, std::nullopt});
    auto excluded = excludedStackBranches(worktree.path);
    reading.excluded = std::set<std::string>(excluded.begin(), excluded.end());
    // One listing feeds both the refs and the fingerprint; listing twice could pair a fingerprint
    // with refs from another moment.
    auto listing = git.refFingerprint(worktree.path);
    reading.refs = StackReading::refsOf(listing);
    reading.fingerprint =
        StackReading::fingerprintOf(listing, reading.checkedOut, reading.baseRef, reading.excluded,
                                    RepositoryMirror::recordModified(git.mirrors, worktree.path));
    return reading;
}

std::vector<std::string> Stacks::excludedStackBranches(const std::string& worktreePath) const {
    auto record = store.load();
    auto found = record.stackExclusions.find(worktreePath);
    if (found == record.stackExclusions.end())
        return {};
    return found->second;
}

} // namespace corvanta
