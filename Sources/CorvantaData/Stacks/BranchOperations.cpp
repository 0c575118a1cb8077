#include "CorvantaData/Stacks/BranchOperations.h"

#include "CorvantaData/Platform/AppSettings.h"

namespace corvanta {

Stacks BranchOperations::stacks() const {
    auto forks = *this;
    Stacks::ForkLookup lookup = [forks](const std::string& worktreePath, const std::string& branch) {
        return forks.forkRemote(worktreePath, branch);
    };
    return Stacks{git, store, defaults, std::move(lookup), progress, cache};
}

bool BranchOperations::requiresSignedCommits() const {
    if (!defaults)
        return true; // the setting's own default
    return AppSettings::requiresSignedCommits(*defaults);
}

} // namespace corvanta
