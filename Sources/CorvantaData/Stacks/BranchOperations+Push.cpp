/*
 * Pushes one branch after choosing its remote and lease. The signature check comes first, so a
 * refused branch never causes a fork to be created.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Stacks/BranchOperations.h"

namespace corvanta {

PushDestination BranchOperations::push(const Worktree& worktree) const {
    const auto& path = worktree.path;
    const auto& branch = worktree.branch;
    if (requiresSignedCommits() && !git.isCommitSigned(path, branch))
        throw SessionServiceError(unsignedTip);

    auto destination = PushDestination::origin();
    if (auto fork = forkRemote(path, branch)) {
        destination = PushDestination::contributorFork(fork->owner, fork->remote);
    } else if (!github.canPush(path)) {
        if (auto login = github.viewer(path)) {
            github.ensureFork(path, *login);
            destination = PushDestination::fork(*login);
        }
    }

    auto expectedTip = overwriteTips->tip(path, branch);
    git.push(path, branch, destination.remote(), expectedTip, std::nullopt);
    // Reached only when the push did not throw; after a failure the tip stays remembered, so the
    // next attempt carries the same lease.
    overwriteTips->forget(path, branch);
    return destination;
}

} // namespace corvanta
