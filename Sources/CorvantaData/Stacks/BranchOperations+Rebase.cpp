/*
 * Chooses the ref a branch is rebased onto and tells what the branch needs. rebaseNeed measures
 * commits and signatures against the target signedRebaseTarget picks.
 */
#include "CorvantaData/Stacks/BranchOperations.h"

namespace corvanta {

std::string BranchOperations::signedRebaseTarget(const std::string& worktreePath,
                                                 const std::string& branch) const {
    const std::string fallback = "origin/HEAD";
    auto fork = forkRemote(worktreePath, branch);
    auto pushed = (fork ? fork->remote : std::string("origin")) + "/" + branch;
    if (!git.refExists(worktreePath, "refs/remotes/" + pushed))
        return fallback;
    if (git.isAncestor(pushed, "HEAD", worktreePath)) {
        // Published commits that need new signatures move with the whole branch.
        if (requiresSignedCommits() && !git.allCommitsSigned(worktreePath, fallback + ".." + pushed))
            return fallback;
        // With 3 commits pushed and 2 on top, only the 2 need moving, so the pushed branch is the
        // target. With none on top, or an unknown count, it is origin/HEAD.
        auto unpushed = git.commitCount(worktreePath, pushed + "..HEAD");
        if (!unpushed || *unpushed < 1)
            return fallback;
        return pushed;
    }
    // The remote has commits HEAD lacks: the local branch's own rewrite, or someone else's work.
    if (git.refWasBranchTip(worktreePath, branch, pushed))
        return fallback;
    return pushed;
}

BranchOperations::RebaseNeed BranchOperations::rebaseNeed(const Worktree& worktree) const {
    auto target = signedRebaseTarget(worktree.path, worktree.branch);
    auto counts = git.aheadBehind(worktree.path, target);
    bool rebase = counts && counts->behind > 0;
    bool sign =
        requiresSignedCommits() && !git.allCommitsSigned(worktree.path, target + ".." + worktree.branch);
    if (rebase && sign)
        return RebaseNeed::rebaseAndSign;
    if (rebase)
        return RebaseNeed::rebase;
    if (sign)
        return RebaseNeed::sign;
    return RebaseNeed::nothing;
}

} // namespace corvanta
