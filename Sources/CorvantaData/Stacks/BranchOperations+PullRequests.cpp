/*
 * Opens a pull request once both of its ends are known. The base is the branch below in the stack,
 * or else the default branch as git knows it and then as GitHub does. The head is derived from the
 * push destination, so it names the place the branch is pushed to.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Stacks/BranchOperations.h"

namespace corvanta {

std::string BranchOperations::createPullRequest(const Worktree& worktree, const std::string& title,
                                                const std::string& body,
                                                const std::vector<std::string>& labels, bool isDraft) const {
    auto stack = stacks().stack(worktree);
    // The base first: a refusal then leaves GitHub unasked.
    auto against = base(worktree.branch, stack, worktree);
    auto head = pushDestination(worktree).head(worktree.branch);
    return github.createPullRequest(worktree.path, NewPullRequest{title, body, labels, isDraft}, head,
                                    against);
}

std::string BranchOperations::base(const std::string& branch, const BranchStack& stack,
                                   const Worktree& worktree) const {
    auto parent = stack.parent(branch);
    // A parent that is the stack's own base does not count as stacked and skips the blocker: with
    // base main, a parent main falls through, while a parent feature-a is returned.
    if (parent && (!stack.base || *parent != *stack.base)) {
        if (stack.stackingBlocker)
            throw SessionServiceError(*stack.stackingBlocker);
        return *parent;
    }
    if (auto name =
            defaultBranchName(Repository{worktree.repositoryName, worktree.repositoryPath, std::nullopt}))
        return *name;
    if (auto name = github.defaultBranch(worktree.path))
        return *name;
    throw SessionServiceError(worktree.repositoryName + " has no default branch to open against.");
}

} // namespace corvanta
