#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Stacks/BranchOperations.h"

namespace corvanta {

std::string BranchOperations::rebaseSigned(const Worktree& worktree) const {
    const auto& path = worktree.path;
    const auto& branch = worktree.branch;
    const std::string fallback = "origin/HEAD";

    // Rebasing a branch that is not checked out checks it out over the other one, changes and all.
    auto current = git.currentBranch(path);
    bool elsewhere = current && *current != branch;
    if (elsewhere && git.isDirty(path))
        throw CommandError("stack in " + path, ProcessResult{1, "", Stacks::dirtyRefusal, false});
    auto returnToCurrent = [&] {
        if (elsewhere)
            git.checkout(*current, path);
    };

    refreshRemotes(path, worktree.repositoryPath);
    auto target = signedRebaseTarget(path, branch);
    try {
        git.rebaseSigned(path, branch, target, settings());
    } catch (const std::exception&) {
        auto fork = forkRemote(path, branch);
        auto pushed = (fork ? fork->remote : std::string("origin")) + "/" + branch;
        if (target != pushed)
            throw;
        auto remoteTip = git.commitHash(pushed, path);
        if (!remoteTip)
            throw;
        // The branch gives up the published commits: the next push may overwrite exactly this tip.
        overwriteTips->remember(path, branch, *remoteTip);
        git.rebaseSigned(path, branch, fallback, settings());
        returnToCurrent();
        return fallback;
    }
    overwriteTips->forget(path, branch);
    returnToCurrent();
    return target;
}

} // namespace corvanta
