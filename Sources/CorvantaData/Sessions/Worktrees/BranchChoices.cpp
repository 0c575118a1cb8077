/*
 * Applies the default-branch rules around git calls and stores the time of a repository's last
 * fetch. fetch and fetchAndReset both let git follow the default branch and record the time
 * through rememberFetch, at different points in their order. The two list methods start from git's
 * branches and take away those that should not be offered.
 */
#include "CorvantaData/Sessions/Worktrees/BranchChoices.h"

#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

#include <algorithm>
#include <set>

namespace corvanta {

void BranchChoices::rememberFetch(const std::string& repositoryPath) const {
    // Taken before the update, so a slow store does not shift the recorded time.
    auto now = Date::now();
    store.update([&](AppMetadata& record) { record.gitFetchedAt[repositoryPath] = now; });
}

std::optional<GitClient::DefaultBranchMove> BranchChoices::fetch(const Repository& repository) const {
    git.fetch(repository.path);
    rememberFetch(repository.path);
    return git.followDefaultBranch(repository);
}

BranchChoices::Reset BranchChoices::fetchAndReset(const Repository& repository) const {
    // The default branch is followed first, so the ref read next already reflects a move. The time
    // is recorded only once the reset has succeeded.
    auto move = git.followDefaultBranch(repository);
    auto ref = git.defaultBaseRef(repository);
    if (!ref)
        throw SessionServiceError(repository.name + " has no default branch to reset to.");
    git.resetHardOnto(repository.path, *ref);
    rememberFetch(repository.path);
    return Reset{*ref, move};
}

void BranchChoices::checkoutAndPullDefault(const std::string& worktreePath,
                                           const Repository& repository) const {
    auto ref = git.defaultBaseRef(repository);
    // Reported in the shape of a failed command with status 1, so callers can handle it like an
    // error from git.
    if (!ref)
        throw CommandError("checkout default in " + worktreePath,
                           ProcessResult{1, "", "No default branch", false});
    git.checkoutAndPullDefault(worktreePath, defaultBranchName(*ref));
}

std::vector<std::string> BranchChoices::availableBranches(const Worktree& worktree) const {
    std::set<std::string> checkedOut{worktree.branch};
    try {
        for (const auto& other : git.worktrees(Repository{worktree.repositoryName, worktree.repositoryPath}))
            checkedOut.insert(other.branch);
        // The listing leaves the main checkout out.
        if (auto main = git.currentBranch(worktree.repositoryPath))
            checkedOut.insert(*main);
    } catch (...) {
        // A listing that fails halfway is discarded whole, leaving only this worktree's own branch
        // to be taken out.
        checkedOut = {worktree.branch};
    }
    auto branches = git.branches(worktree.path);
    std::erase_if(branches, [&](const std::string& branch) { return checkedOut.contains(branch); });
    return branches;
}

std::vector<std::string> BranchChoices::baseBranches(const Repository& repository) const {
    auto branches = git.branches(repository.path);
    // With no default base ref the list is returned whole. A ref "refs/remotes/origin/main" takes
    // out "main".
    if (auto ref = git.defaultBaseRef(repository)) {
        auto name = defaultBranchName(*ref);
        std::erase(branches, name);
    }
    return branches;
}

void BranchChoices::switchBranch(const std::string& branch, const Worktree& worktree) const {
    git.checkout(branch, worktree.path);
}

} // namespace corvanta
