#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/Worktree.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The dashboard's fetch and reset actions and the branch lists of the new-session form and the
// branch-switch popover: thin rules over git that record fetch times and name the default branch.
// The actions throw git's errors unchanged; the lists never throw.
struct BranchChoices {
    GitClient git;
    MetadataStore store;

    struct Reset {
        std::string ref; // the full default base ref reset onto
        std::optional<GitClient::DefaultBranchMove> move;
        bool operator==(const Reset&) const = default;
    };

    // Records the fetch time once the fetch itself succeeded, even when following origin's default
    // branch then fails.
    std::optional<GitClient::DefaultBranchMove> fetch(const Repository& repository) const;
    Reset fetchAndReset(const Repository& repository) const;
    void checkoutAndPullDefault(const std::string& worktreePath, const Repository& repository) const;
    // The local branches, oldest first, that no worktree of the repository has checked out.
    std::vector<std::string> availableBranches(const Worktree& worktree) const;
    // The local branches, oldest first, without the default branch.
    std::vector<std::string> baseBranches(const Repository& repository) const;
    void switchBranch(const std::string& branch, const Worktree& worktree) const;

    // The default base ref without one "refs/remotes/origin/", "refs/heads/" or "origin/".
    static std::string defaultBranchName(const std::string& baseRef) {
        return GitClient::branchName(baseRef);
    }

private:
    void rememberFetch(const std::string& repositoryPath) const;
};

} // namespace corvanta
