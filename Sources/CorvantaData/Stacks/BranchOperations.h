#pragma once

// The branch operations of the session service: where a branch is pushed and which git remote stands
// for a fork, the leased push, opening a pull request against the right base, the commits of a
// branch's own span and the texts drafted from them, the clean-up of a main checkout after a merge,
// whether a branch needs a rebase or new signatures before it is pushed, the signed rebase, and the
// work on whole stacks: restack, stack push, linking and merging on GitHub. A plain value holding its
// collaborators; copies share the fork answers and the overwrite tips. Queries never throw; actions
// throw SessionServiceError with a sentence for the user, or pass the git or GitHub client's error on.

#include "CorvantaData/Agents/ForkRemotes.h"
#include "CorvantaData/Agents/FoundationModelClient.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Stacks/ForkRemote.h"
#include "CorvantaData/Stacks/MergeCleanupReport.h"
#include "CorvantaData/Stacks/OverwriteTips.h"
#include "CorvantaData/Stacks/PushDestination.h"
#include "CorvantaData/Stacks/StackCache.h"
#include "CorvantaData/Stacks/Stacks.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/BranchStack.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

struct BranchOperations {
    // What a branch needs before it is pushed.
    enum class RebaseNeed { nothing, rebase, sign, rebaseAndSign };

    GitClient git;
    GitHubClient github;
    MetadataStore store;
    std::shared_ptr<const UserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    FoundationModelClient summariser{};
    std::shared_ptr<ForkRemotes> forkRemotes = std::make_shared<ForkRemotes>();
    std::shared_ptr<OverwriteTips> overwriteTips = std::make_shared<OverwriteTips>();
    Stacks::Progress progress{};
    std::shared_ptr<StackCache> cache = StackCache::shared();

    static constexpr const char* unsignedTip =
        "The tip commit is not GPG signed; Rebase on origin signs the branch before pushing.";
    static constexpr const char* fetchingRemotes = "Fetching repository remotes";
    // A repository fetched this recently is not fetched again by the clean-up and the rebases.
    static constexpr double fetchInterval = 60;

    // The stack operations, asking this value's cached fork answers.
    Stacks stacks() const;
    // A fresh handle for reading pull requests over this value's GitHub client and state document.
    PullRequestStore pullRequestReads() const { return PullRequestStore(github, store); }

    // --- Push destinations and fork remotes ------------------------------------------------------

    // The fork the branch pushes to; none for origin or no fork. Cached until the repository's git
    // configuration changes.
    std::optional<ForkRemote> forkRemote(const std::string& worktreePath, const std::string& branch) const;
    // The same, read from git; a branch configured with a fork's URL gets a remote named after the
    // owner (the owner, else owner-2, owner-3, … the first free or already pointing at the URL).
    std::optional<ForkRemote> readForkRemote(const std::string& worktreePath,
                                             const std::string& branch) const;
    // The across-forks sentence when any of the branches pushes to a fork; none otherwise.
    std::optional<std::string> stackingBlocker(const std::vector<std::string>& branches,
                                               const std::string& worktreePath) const;
    // Where a push of the worktree's branch would go; creates nothing.
    PushDestination pushDestination(const Worktree& worktree) const;
    // The default base ref as a bare branch name; none when the repository has none.
    std::optional<std::string> defaultBranchName(const Repository& repository) const;
    // Letters and digits of ASCII with inner single hyphens, at most 39 characters.
    static bool isGitHubLogin(std::string_view text);

    // --- Leased push ------------------------------------------------------------------------------

    // Pushes the worktree's branch to its destination: plainly when it only grew, under a lease when
    // its history was rewritten, under a lease on exactly the remembered overwrite tip when there is
    // one. Refuses an unsigned tip while signed commits are required. Creates the user's fork when
    // the user may not push to the repository.
    PushDestination push(const Worktree& worktree) const;

    // --- Pull requests ----------------------------------------------------------------------------

    // Opens the pull request of the worktree's branch; returns its address as gh prints it.
    std::string createPullRequest(const Worktree& worktree, const std::string& title, const std::string& body,
                                  const std::vector<std::string>& labels, bool isDraft) const;
    // The branch below `branch` in the stack, else the repository's default branch.
    std::string base(const std::string& branch, const BranchStack& stack, const Worktree& worktree) const;

    // --- Commits and drafted texts ----------------------------------------------------------------

    // The range rewritten to start where the branch left the default branch ("origin/HEAD..HEAD" when
    // none is given); a range not starting at "origin/HEAD.." unchanged; none without a merge base.
    std::optional<std::string> resolvedSpan(const Worktree& worktree,
                                            const std::optional<std::string>& range = std::nullopt) const;
    std::vector<std::string> commitMessages(const Worktree& worktree,
                                            const std::optional<std::string>& range = std::nullopt) const;
    std::int64_t commitCount(const Worktree& worktree,
                             const std::optional<std::string>& range = std::nullopt) const;
    std::optional<FoundationModelClient::PullRequestDescription>
    draftPullRequestDescription(const std::vector<std::string>& commits, const std::string& branch) const;
    std::optional<std::string> fillPullRequestTemplate(const std::vector<std::string>& commits,
                                                       const std::string& pullRequestTemplate) const;
    // A commit message for the worktree's uncommitted changes; none when there are none.
    std::optional<std::string> draftCommitMessage(const std::string& worktreePath) const;
    static std::optional<std::string> defaultEffort(AgentKind kind);

    // --- Clean-up after a merge -------------------------------------------------------------------

    // Returns a main checkout to its default branch, brings that up to origin's and deletes the
    // branches it contains. A linked worktree is left alone; so is a checkout with uncommitted
    // changes, also when they appear while the clean-up runs.
    MergeCleanupReport cleanUpAfterMerge(const Worktree& worktree, const std::string& mergedBranch) const;
    // Sets the repository's fetch time to now; a failed write is dropped.
    void rememberFetch(const std::string& repositoryPath) const;

    // --- Rebase need ------------------------------------------------------------------------------

    RebaseNeed rebaseNeed(const Worktree& worktree) const;
    // "origin/HEAD", or the pushed branch (remote "/" branch) when only unpushed commits need moving.
    std::string signedRebaseTarget(const std::string& worktreePath, const std::string& branch) const;

    // --- Signed rebase ----------------------------------------------------------------------------

    // Rebases the worktree's branch onto its signed-rebase target, re-signing when required, and
    // returns the ref it now sits on. When the pushed branch conflicts, falls back to "origin/HEAD"
    // and remembers the remote tip the next push may overwrite. The worktree keeps the branch it had.
    std::string rebaseSigned(const Worktree& worktree) const;
    // Fetches the repository's remotes unless they were fetched less than a minute ago; the fetch's
    // error is thrown.
    void refreshRemotes(const std::string& worktreePath, const std::string& repositoryPath) const;

    // --- Stack link and merge ---------------------------------------------------------------------

    // Links the open pull requests of the worktree's stack, bottom first, into one GitHub stack.
    // Branches whose listing fails contribute nothing; fewer than two pull requests link nothing.
    void linkStack(const Worktree& worktree) const;
    // Merges the pull request, the asynchronous merge allowed; refuses a stack across forks.
    GitHubClient::MergeResult mergeStack(const Worktree& worktree, std::int64_t number) const;
    bool isTipSigned(const Worktree& worktree) const;
    std::optional<std::string> tipCommit(const Worktree& worktree) const;
    std::optional<std::string> currentBranch(const std::string& worktreePath) const;

    // --- Restack ----------------------------------------------------------------------------------

    // Puts every branch of the worktree's stack back on its parent, bottom to top (the bottom one on
    // origin's copy of the base), re-signing unsigned tips when signing is required. Each branch is
    // rebased in the worktree that has it checked out. When a branch fails, the branches already
    // moved are put back, the last moved first. Returns the branches moved, bottom first.
    std::vector<std::string> restack(const Worktree& worktree, const std::set<std::string>& busyWorktrees,
                                     std::stop_token stop = {}) const;
    // The other worktrees holding branches of the stack, by branch; refuses a busy or dirty one.
    std::map<std::string, std::string> quietHolders(const BranchStack& stack, const Worktree& worktree,
                                                    const std::set<std::string>& busyWorktrees) const;
    // Moves the branch's commits above `from` onto `onto`. When that fails and `fallback` (a
    // remote-tracking ref) is given, fetches once and, when the ref moved on, retries once onto its
    // new tip. A stop request is honoured only before the fetch and before the retry.
    void rebaseStackBranch(const std::string& branch, const std::string& onto, const std::string& from,
                           const std::optional<std::string>& fallback, const std::string& worktreePath,
                           std::stop_token stop = {}) const;

    // --- Stack push -------------------------------------------------------------------------------

    // Pushes every branch of the worktree's stack, bottom first, each to its own push remote.
    // Refuses, before pushing it, a branch with an unsigned tip while signing is required; the
    // branches below it stay pushed. Returns the branches pushed.
    std::vector<std::string> pushStack(const Worktree& worktree) const;

private:
    bool requiresSignedCommits() const;
    // The user's settings, or the settings' own defaults when there are none.
    const UserDefaults& settings() const;
    // The stack of the worktree; SessionServiceError with its blocker when it has one.
    BranchStack stackWithoutBlocker(const Worktree& worktree) const;
    // Puts the moved branches back at their old tips, the last moved first. Returns a sentence for
    // each branch left moved because its worktree had changes.
    std::vector<std::string> putBack(const std::vector<std::string>& rebased,
                                     const std::map<std::string, std::string>& tips,
                                     const std::map<std::string, std::string>& holders,
                                     const std::string& worktreePath) const;
    // The cached answer when fresh, else read from git and stored with the configuration's date.
    ForkAnswer forkAnswer(const std::string& worktreePath, const std::string& branch) const;
    std::optional<ForkRemote> adoptedForkRemote(const std::string& worktreePath, const std::string& branch,
                                                const std::string& url) const;
    // False when the checkout had uncommitted changes and was left alone.
    bool catchUp(const std::string& worktreePath, const std::string& branch,
                 MergeCleanupReport& report) const;
    void deleteMerged(const std::string& worktreePath, const std::string& branch,
                      MergeCleanupReport& report) const;
};

} // namespace corvanta
