/*
 * Holds the shared groundwork of the branch operations: building the stack reader, finding the
 * settings in force, and refusing a blocked stack before anyone acts on it.
 */
#include "CorvantaData/Stacks/BranchOperations.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

namespace corvanta {

Stacks BranchOperations::stacks() const {
    // The lookup keeps its own copy of this value, so it stays valid after the original is gone,
    // and still uses the same fork answers.
    auto forks = *this;
    Stacks::ForkLookup lookup = [forks](const std::string& worktreePath, const std::string& branch) {
        return forks.forkRemote(worktreePath, branch);
    };
    return Stacks{git, store, defaults, std::move(lookup), progress, cache};
}

bool BranchOperations::requiresSignedCommits() const {
    return AppSettings::requiresSignedCommits(settings());
}

const UserDefaults& BranchOperations::settings() const {
    static const InMemoryUserDefaults unset; // every key at its own default
    return defaults ? *defaults : unset;
}

BranchStack BranchOperations::stackWithoutBlocker(const Worktree& worktree) const {
    auto stack = stacks().stack(worktree);
    if (stack.stackingBlocker)
        throw SessionServiceError(*stack.stackingBlocker);
    return stack;
}

} // namespace corvanta
