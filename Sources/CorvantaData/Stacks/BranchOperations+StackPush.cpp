#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Stacks/BranchOperations.h"

namespace corvanta {

std::vector<std::string> BranchOperations::pushStack(const Worktree& worktree) const {
    const auto& path = worktree.path;
    auto stack = stackWithoutBlocker(worktree);
    std::vector<std::string> pushed;
    for (const auto& branch : stack.branches) {
        auto fork = forkRemote(path, branch);
        auto remote = fork ? fork->remote : std::string("origin");
        if (requiresSignedCommits() && !git.isCommitSigned(path, branch))
            throw SessionServiceError(
                branch + "'s tip commit is not GPG signed; Rebase signs the stack before pushing.");
        if (progress)
            progress("Pushing `" + branch + "`");
        // The push waits its turn in the repository's remote-operation queue itself. No lease tip is
        // passed: a stack push never overwrites what a signed rebase gave up.
        git.push(path, branch, remote, std::nullopt, std::nullopt);
        pushed.push_back(branch);
    }
    return pushed;
}

} // namespace corvanta
