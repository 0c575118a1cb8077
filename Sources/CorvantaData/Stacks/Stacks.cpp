/*
 * Answers the signing and fork questions that the other stack steps share, with fallbacks for
 * collaborators that were not supplied.
 */
#include "CorvantaData/Stacks/Stacks.h"

#include "CorvantaData/Platform/AppSettings.h"

namespace corvanta {

bool Stacks::requiresSignedCommits() const {
    if (!defaults)
        return true; // the setting's own default
    return AppSettings::requiresSignedCommits(*defaults);
}

std::optional<ForkRemote> Stacks::forkOf(const std::string& worktreePath, const std::string& branch) const {
    // Calling an empty std::function throws, so a missing lookup is answered here as no fork.
    if (!forkRemote)
        return std::nullopt;
    return forkRemote(worktreePath, branch);
}

std::optional<std::string> Stacks::stackingBlocker(const std::vector<std::string>& branches,
                                                   const std::string& worktreePath) const {
    // Stops at the first branch with a fork; one is enough to block the whole stack.
    for (const auto& branch : branches)
        if (forkOf(worktreePath, branch))
            return std::string(acrossForks);
    return std::nullopt;
}

} // namespace corvanta
