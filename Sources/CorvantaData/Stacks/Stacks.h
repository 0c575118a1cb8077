#pragma once

// The stack operations of the session service: reading a worktree's stack inputs, deriving its
// branch stack (related candidates, pruning of other lines and forks, order and twins), the stack
// facts, the user's exclusions and stacked branches. A plain value holding its collaborators; copies
// share the cache. Every git read goes through the git client. Queries never throw: git failures
// count as absent, false or 0, which only shrinks what is found.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Stacks/CommitGraphCache.h"
#include "CorvantaData/Stacks/ForkRemote.h"
#include "CorvantaData/Stacks/StackCache.h"
#include "CorvantaData/Stacks/StackCandidate.h"
#include "CorvantaData/Stacks/StackReading.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaData/State/StackFacts.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/BranchStack.h"
#include "CorvantaDomain/Repositories/Worktree.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

struct Stacks {
    // The fork a branch pushes to, absent when it pushes to origin or to no fork. The session
    // service passes its own cached fork-remote answer.
    using ForkLookup =
        std::function<std::optional<ForkRemote>(const std::string& worktreePath, const std::string& branch)>;
    // Shows one status line; the interface passes a function that posts it to the main thread.
    using Progress = std::function<void(const std::string& line)>;
    // Where two candidates meet, keyed by the set of their two names; pairs without a merge base are missing.
    using Meets = std::map<std::set<std::string>, std::string>;

    GitClient git;
    MetadataStore store;
    std::shared_ptr<const UserDefaults> defaults; // read anew at every signing decision
    ForkLookup forkRemote{};                      // none: no branch pushes to a fork
    Progress progress{};
    std::shared_ptr<StackCache> cache = StackCache::shared();
    std::shared_ptr<CommitGraphCache> graph = CommitGraphCache::shared();

    static constexpr const char* acrossForks = "GitHub does not support pull request stacks across forks.";
    static constexpr const char* dirtyRefusal = "Commit or discard the worktree's changes first";

    // --- Reading ----------------------------------------------------------------------------------

    StackReading stackReading(const Worktree& worktree) const;
    // The branches the user excluded from the worktree's stack, as stored (sorted).
    std::vector<std::string> excludedStackBranches(const std::string& worktreePath) const;

    // --- Facts ------------------------------------------------------------------------------------

    // The stack with its out-of-place, unpushed and unsigned branches; remembered in memory and in
    // the state document under the reading's fingerprint and the signing requirement.
    StackFacts stackFacts(const Worktree& worktree) const;
    // Branches that no longer contain their parent (the bottom one: origin's base, else the local base).
    std::vector<std::string> outOfPlace(const BranchStack& stack, const std::string& path) const;
    // Branches with commits their remote-tracking branch (on their fork, else origin) lacks, or without one.
    std::vector<std::string> unpushed(const BranchStack& stack, const std::string& path) const;
    // Branches whose tip is not signed; empty when signing is not required.
    std::vector<std::string> unsignedBranches(const BranchStack& stack, const std::string& path) const;

    // --- Exclusions and stacked branches ----------------------------------------------------------

    // Excludes the branch from the worktree's stack, or takes it back; a failed write is dropped.
    void setStackExclusion(const std::string& branch, bool excluded, const std::string& worktreePath) const;
    // Creates the branch at the worktree's current commit and checks it out. Throws
    // SessionServiceError with the stack's blocker, CommandError for a dirty worktree or from git.
    void stackBranch(const std::string& named, const Worktree& on) const;

    // --- Derivation -------------------------------------------------------------------------------

    // The worktree's branch stack, from memory or the persisted facts while the fingerprint holds.
    BranchStack stack(const StackReading& reading) const;
    BranchStack stack(const Worktree& worktree) const;
    // The across-forks sentence when any of the branches pushes to a fork; absent otherwise.
    std::optional<std::string> stackingBlocker(const std::vector<std::string>& branches,
                                               const std::string& worktreePath) const;

    // Local branches sharing commits with the checked-out branch beyond the base, measured against
    // `baseRef`, in listing order, pruned of other lines and forks.
    std::vector<StackCandidate> relatedCandidates(const StackReading& reading,
                                                  const std::optional<std::string>& base,
                                                  const std::string& baseRef) const;

    // --- Pruning of other lines and forks ---------------------------------------------------------

    std::vector<StackCandidate> droppingForks(const std::vector<StackCandidate>& candidates,
                                              const std::string& checkedOut,
                                              const std::string& worktreePath) const;
    // Without side branches whose reflog says they were created from another candidate.
    std::vector<StackCandidate> droppingOtherLines(const std::vector<StackCandidate>& candidates,
                                                   const std::string& checkedOut,
                                                   const std::string& worktreePath) const;
    Meets meets(const std::vector<StackCandidate>& candidates, const std::string& checkedOut,
                const std::string& worktreePath) const;
    // For three candidates that meet at one commit: those that leave the checked-out line there.
    std::vector<std::string> pastFork(const std::vector<StackCandidate>& triple, const Meets& meets,
                                      const std::string& checkedOut, const std::string& worktreePath) const;

    // --- Order and twins --------------------------------------------------------------------------

    // Branch names bottom to top, one per tip commit: a published twin first, then the checked-out
    // one, then the earliest listed.
    std::vector<std::string> collapsingTwins(const std::vector<StackCandidate>& candidates,
                                             const std::string& checkedOut,
                                             const std::string& worktreePath) const;

private:
    bool requiresSignedCommits() const;
    // The commit a branch or ref names: as the reading's listing has it, else as git resolves it now.
    std::optional<std::string> commitOf(const StackReading& reading, const std::string& name) const;
    // Graph questions about two commit ids, answered from the graph cache when it knows them.
    std::optional<std::string> mergeBaseOf(const StackReading& reading, const std::string& first,
                                           const std::string& second) const;
    bool isAncestorOf(const StackReading& reading, const std::string& ancestor, const std::string& of) const;
    std::int64_t commitsBetween(const StackReading& reading, const std::string& from,
                                const std::string& to) const;
    std::optional<ForkRemote> forkOf(const std::string& worktreePath, const std::string& branch) const;
};

} // namespace corvanta
