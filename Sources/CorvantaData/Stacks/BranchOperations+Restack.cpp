/*
 * Rebases a whole stack, bottom to top, and undoes the finished part when one branch fails.
 * restack first gathers everything that could refuse the run: the blocker, uncommitted changes,
 * and busy or dirty worktrees found by quietHolders. It then records the old tips, which serve
 * twice: as the lower bound of each child's commits and as the place putBack returns to. Each
 * branch is moved by rebaseStackBranch in the worktree that holds it, and the branch checked out
 * at the start is restored at the end.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Stacks/BranchOperations.h"

#include <filesystem>

namespace corvanta {

namespace {

// The restack's refusals name the restacking worktree as the command.
CommandError refusal(const std::string& worktreePath, const std::string& text) {
    return CommandError("stack in " + worktreePath, ProcessResult{1, "", text, false});
}

std::string inBackticks(const std::string& name) {
    return "`" + name + "`";
}

// The path with every symbolic link resolved; the path itself when that cannot be done.
std::string canonical(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

} // namespace

std::map<std::string, std::string>
BranchOperations::quietHolders(const BranchStack& stack, const Worktree& worktree,
                               const std::set<std::string>& busyWorktrees) const {
    // Paths are compared with their links resolved, since one worktree can be reached under
    // several spellings; an unresolved match would let a busy worktree through.
    auto own = canonical(worktree.path);
    std::set<std::string> busy;
    for (const auto& path : busyWorktrees)
        busy.insert(canonical(path));
    auto holders = git.branchHolders(worktree.path);
    std::map<std::string, std::string> quiet;
    for (const auto& branch : stack.branches) {
        auto holder = holders.find(branch);
        if (holder == holders.end())
            continue;
        auto where = canonical(holder->second);
        // The restacking worktree gets no entry, and restack takes a missing entry to mean that
        // the branch is rebased right there.
        if (where == own)
            continue;
        if (busy.contains(where))
            throw refusal(worktree.path,
                          inBackticks(branch) + "'s agent is busy; rebase once it is idle or done");
        if (git.isDirty(holder->second))
            throw refusal(worktree.path,
                          "Commit or discard the changes in " + inBackticks(branch) + "'s worktree first");
        quiet.emplace(branch, holder->second);
    }
    return quiet;
}

std::vector<std::string> BranchOperations::restack(const Worktree& worktree,
                                                   const std::set<std::string>& busyWorktrees,
                                                   std::stop_token stop) const {
    const auto& path = worktree.path;
    // Only the refusal matters here, so the result is dropped: a blocked stack is turned away
    // before any time goes into a fetch.
    stackWithoutBlocker(worktree);
    if (git.isDirty(path))
        throw refusal(path, Stacks::dirtyRefusal);
    refreshRemotes(path, worktree.repositoryPath);
    // The fetch may have moved the base or the branches: the stack is read again.
    auto stack = stackWithoutBlocker(worktree);
    auto holders = quietHolders(stack, worktree, busyWorktrees);
    if (!stack.base)
        throw refusal(path, "No default branch to stack on");

    auto remoteBase = "refs/remotes/origin/" + *stack.base;
    // The full ref name cannot be mistaken for a local branch. Without origin's copy the local
    // base is the root, and no retry is offered below because a fetch is only expected to move a
    // remote-tracking ref.
    auto root = git.refExists(path, remoteBase) ? remoteBase : *stack.base;
    // Every old tip is read before anything moves: a moved parent's old tip bounds its child's commits.
    std::map<std::string, std::string> tips;
    std::vector<std::string> refs{root};
    refs.insert(refs.end(), stack.branches.begin(), stack.branches.end());
    for (const auto& ref : refs)
        if (auto tip = git.tip(ref, path))
            tips.emplace(ref, *tip);

    std::vector<std::string> rebased;
    try {
        for (const auto& branch : stack.branches) {
            auto parent = branch == stack.branches.front() ? root : stack.parent(branch).value_or(root);
            // Take main, a and b stacked in that order. Once a has been rebased, b no longer
            // contains a's new tip, so b is due as well; its lower bound is a's old tip, which
            // leaves a's replaced commits out of the move.
            bool inPlace = git.isAncestor(parent, branch, path);
            if (inPlace && !(requiresSignedCommits() && !git.isCommitSigned(path, branch)))
                continue;
            auto from = tips.find(parent);
            // Without the parent's old tip there is no telling where the branch's own commits
            // begin, so the branch is passed over.
            if (from == tips.end())
                continue;
            if (progress)
                progress("Rebasing " + inBackticks(branch) + " onto " + inBackticks(parent));
            auto place = path;
            if (auto holder = holders.find(branch); holder != holders.end()) {
                // The holders were read before the loop and earlier rebases take time, so the
                // worktree is asked again which branch it has.
                if (git.currentBranch(holder->second) != branch)
                    throw refusal(path, inBackticks(branch) + "'s worktree switched branches; rebase again");
                place = holder->second;
            }
            std::optional<std::string> fallback;
            if (parent == root && root.starts_with("refs/remotes/"))
                fallback = root;
            rebaseStackBranch(branch, parent, from->second, fallback, place, stop);
            rebased.push_back(branch);
        }
    } catch (const std::exception& error) {
        // The branch that failed is not in the list yet, so only those finished before it are put
        // back.
        auto leftMoved = putBack(rebased, tips, holders, path);
        // A failing checkout is swallowed here so that it does not replace the error that stopped
        // the restack.
        try {
            git.checkout(stack.checkedOut, path);
        } catch (const std::exception&) {
        }
        // Rethrowing keeps the error's own type; it is turned into a session error only when there
        // are sentences to append.
        if (leftMoved.empty())
            throw;
        std::string message = error.what();
        for (const auto& sentence : leftMoved)
            message += "\n" + sentence;
        throw SessionServiceError(message);
    }
    git.checkout(stack.checkedOut, path);
    return rebased;
}

std::vector<std::string> BranchOperations::putBack(const std::vector<std::string>& rebased,
                                                   const std::map<std::string, std::string>& tips,
                                                   const std::map<std::string, std::string>& holders,
                                                   const std::string& worktreePath) const {
    if (progress)
        progress("Putting the stack back as it was");
    std::vector<std::string> leftMoved;
    for (auto branch = rebased.rbegin(); branch != rebased.rend(); ++branch) {
        auto tip = tips.find(*branch);
        if (tip == tips.end())
            continue;
        auto holder = holders.find(*branch);
        auto place = holder == holders.end() ? worktreePath : holder->second;
        try {
            // A hard reset would discard whatever was written in that worktree since the restack began.
            if (git.isDirty(place)) {
                leftMoved.push_back(inBackticks(*branch) + " was left rebased: its worktree " + place +
                                    " has uncommitted changes.");
                continue;
            }
            git.reset(*branch, tip->second, place);
        } catch (const std::exception&) {
        }
    }
    return leftMoved;
}

} // namespace corvanta
