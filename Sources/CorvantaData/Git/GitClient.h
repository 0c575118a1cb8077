#pragma once

#include "CorvantaData/Git/BranchFacts.h"
#include "CorvantaData/Git/RemoteOperations.h"
#include "CorvantaData/GitHost/MirrorSettings.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaDomain/Diffs/ChangedPath.h"
#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Diffs/LineNumberSet.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/Worktree.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class SandboxGitServer;

// Every git operation of the application, each one or more runs of the git tool through the process
// runner. A plain value: copies share the runner and the probe and nothing else.
//
// Operations that change something throw CommandError, OfflineError, GitInputError (outside text
// that git could read as an option), RepositoryConfigCheck::Refused, TimeLimitError (a git that ran past
// its time limit) or the runner's error. Queries never
// throw (unless noted): a failure reads as none, false, 0 or an empty list.
struct GitClient {
    using Environment = ProcessRunner::Environment;

    // Without a probe the client asks the shared network monitor at every network command.
    explicit GitClient(std::shared_ptr<ProcessRunner> runner, std::function<bool()> isOnline = {});

    std::shared_ptr<ProcessRunner> runner;
    // False only when the network is known to be unreachable.
    std::function<bool()> isOnline;
    // The sandbox account's git server. Git reads what the agent writes in the shared workspace
    // (configuration, ".git" files, "commondir", alternates), so local work there runs as that
    // account; network commands and every other folder run as this one. None (a client inside the
    // sandbox, most tests): every git runs as this account.
    std::shared_ptr<SandboxGitServer> sandbox;

    // How long one git run may take before it and the processes it started are stopped and the run
    // throws TimeLimitError. A cold status of a very large repository takes a minute or two, and a
    // signed commit or rebase waits while the user types the signing passphrase: five minutes for
    // every command of this machine. A network command may carry a large repository's history over a
    // slow line: half an hour.
    struct TimeLimits {
        std::chrono::milliseconds local = std::chrono::minutes(5);
        std::chrono::milliseconds network = std::chrono::minutes(30);
    };
    TimeLimits timeLimits{};

    // --- The run --------------------------------------------------------------------------------

    // "git", "--no-optional-locks" and the fixed "-c" overrides, before every command's words: the
    // seven of the base prefix, then the program settings of the host account's own configuration
    // (HostGitSettings), so that no repository configuration picks a program git runs. Throws
    // TimeLimitError when those settings cannot be read within five minutes.
    static std::vector<std::string> commandPrefix();
    // The seven overrides that depend on nothing.
    static const std::vector<std::string>& basePrefix();
    // The prefix's overrides as git's GIT_CONFIG_COUNT variables, for the gits another tool starts.
    static Environment configurationEnvironment();
    // The "-c" settings that shape what git prints, fixed to git's plain answer on every run, so that
    // no repository's configuration changes what the application reads (colours, quoting, hidden
    // untracked files, diff prefixes and context).
    static const std::vector<std::string>& pinnedSettings();
    // The command words that need the network: "fetch", "push", "pull", "clone", "ls-remote".
    static const std::set<std::string, std::less<>>& remoteCommands();
    // "git " and the words joined by single spaces, as users see a command.
    static std::string commandText(const std::vector<std::string>& words);

    // Runs git with the prefix and `words` in `directory` (no "-C"), returning the result whatever the
    // exit status. Refuses a network command while offline with OfflineError, and any command in a
    // repository whose own configuration names a program, or whose rule files are not regular files,
    // with RepositoryConfigCheck::Refused, starting nothing. A run past its time limit throws
    // TimeLimitError with the command text.
    ProcessResult git(const std::vector<std::string>& words, const std::string& directory,
                      const Environment& environment = {}) const;
    // Whether a local git in `directory` runs as the sandbox account (through `sandbox`).
    bool runsInSandbox(const std::string& directory) const;
    // The words the sandbox account's server runs for `words`: the base prefix without its program,
    // the output settings when `pinned`, and every repository taken as safe.
    static std::vector<std::string> sandboxCommand(const std::vector<std::string>& words, bool pinned);

    // A private folder for the scratch files of a few runs in one repository (a temporary index, a
    // patch to apply), where the account that runs git there reaches it and nobody else does;
    // removed when the value goes. Throws std::system_error when it cannot be made.
    class ScratchFolder {
    public:
        ~ScratchFolder();
        ScratchFolder(const ScratchFolder&) = delete;
        ScratchFolder& operator=(const ScratchFolder&) = delete;
        const std::string& path() const { return path_; }
        // A new file `name` (letters, digits, ".", "-", "_") holding `content`; its path.
        std::string write(const std::string& name, std::string_view content) const;

    private:
        friend struct GitClient;
        ScratchFolder(std::shared_ptr<SandboxGitServer> server, std::string path)
            : server_(std::move(server)), path_(std::move(path)) {}
        std::shared_ptr<SandboxGitServer> server_;
        std::string path_;
    };
    // `prefix` names the folder where this account makes it.
    std::unique_ptr<ScratchFolder> scratchFolder(const std::string& directory, std::string_view prefix) const;

    // Throws RepositoryConfigCheck::Refused when git would refuse to run in `directory`, as above.
    // Roads whose queries would read a refusal as "none" ask first, so that the user is told the
    // refusal and not what an empty answer would mean.
    void requireRunnable(const std::string& directory) const;

    // `git add` with `options` ("--all", "--intent-to-add") of the named files (every change when
    // none) into the index `environment` names, without git looking inside a submodule: add would run
    // git in every checked-out one, which reads the submodule's files anew, past the configuration
    // check. Submodules are staged at the commit their HEAD names, as add stages them.
    // `submodules` lists the index's submodule entries when they are known already, else git lists them.
    void stage(const std::vector<std::string>& options, const std::optional<std::vector<std::string>>& paths,
               const std::string& worktreePath, const Environment& environment = {},
               const std::optional<std::vector<std::string>>& submodules = std::nullopt) const;

    // The four ways of reading a run.
    // Checked: the standard output of a successful run; CommandError for any other result.
    std::string checked(const std::vector<std::string>& words, const std::string& directory,
                        const Environment& environment = {}) const;
    // Status: whether the run succeeded; an error of the run is false.
    bool status(const std::vector<std::string>& words, const std::string& directory) const;
    // Quiet: the standard output of a successful run, none otherwise.
    std::optional<std::string> quiet(const std::vector<std::string>& words,
                                     const std::string& directory) const;
    // Lenient: the standard output whatever the exit status; an error of the run gives "".
    std::string lenient(const std::vector<std::string>& words, const std::string& directory) const;

    // Text rules for git output.
    // The pieces between line feeds, empty ones dropped, not trimmed.
    static std::vector<std::string> lines(std::string_view text);
    // Without white space and line ends at both ends.
    static std::string trimmed(std::string_view text);
    // A decimal integer with an optional sign, within 64 bits; anything else is none.
    static std::optional<std::int64_t> integer(std::string_view text);

    // The installed git's (major, minor), read once per process; none when it cannot be read.
    std::optional<std::pair<int, int>> installedVersion() const;
    // Forgets the version read, so that the next call asks again (tests switch gits).
    static void forgetInstalledVersion();
    // Whether the installed git knows for-each-ref's %(ahead-behind:) (git 2.41 and later).
    bool knowsAheadBehindField() const;

    // --- Worktrees and repositories ---------------------------------------------------------------

    // The folders directly inside `directory` that hold a ".git", by name; links are skipped.
    static std::vector<Repository> repositories(const std::string& directory);
    // The linked worktrees of a repository, in git's order, without its main checkout.
    std::vector<Worktree> worktrees(const Repository& repository) const;
    // A new worktree at `path` on a new branch from `base` (a local branch), or from the default
    // base ref, or from HEAD.
    void createWorktree(const Repository& repository, const std::string& branch, const std::string& path,
                        const std::optional<std::string>& base) const;
    void addDetachedWorktree(const Repository& repository, const std::string& path) const;
    // The user's delete: the folder (with any changes in it), git's records and the branch.
    void removeWorktree(const Repository& repository, const std::string& worktreePath,
                        const std::string& branch) const;
    // For a worktree whose folder is gone: prunes git's records and force-deletes the branch.
    void forgetWorktree(const Repository& repository, const std::string& branch) const;
    // The clean-up after a merge: refuses a dirty worktree and an unmerged branch.
    void removeMergedWorktree(const Repository& repository, const std::string& worktreePath,
                              const std::string& branch) const;
    // Throws only when git cannot be started.
    bool isWorktree(const std::string& worktreePath) const;
    std::optional<std::string> currentBranch(const std::string& worktreePath) const;
    // The branch named by the worktree's HEAD file, read without git.
    static std::optional<std::string> headFileBranch(const std::string& worktreePath);

    // --- Working-tree and upstream queries --------------------------------------------------------

    struct AheadBehind {
        std::int64_t ahead = 0;
        std::int64_t behind = 0;
        bool operator==(const AheadBehind&) const = default;
    };

    bool isDirty(const std::string& worktreePath) const;
    std::optional<AheadBehind> aheadBehind(const std::string& worktreePath, const std::string& baseRef) const;
    // The file's content in HEAD; none when absent, empty or not text.
    std::optional<std::string> trackedFile(const std::string& worktreePath, const std::string& path) const;
    // Lines of the working file that differ from HEAD, 1-based.
    LineNumberSet changedLineNumbers(const std::string& worktreePath, const std::string& file) const;
    // A hunk header whose new-side range overflows, or holds more lines than the diff could print,
    // adds nothing.
    static LineNumberSet changedLines(std::string_view unifiedDiff);
    // Committer time of HEAD in seconds since 1970, or 0.
    std::int64_t lastCommitDate(const std::string& worktreePath) const;
    std::optional<std::int64_t> aheadOfUpstream(const std::string& worktreePath) const;
    std::optional<std::int64_t> behindUpstream(const std::string& worktreePath) const;

    // --- Repository and branch facts --------------------------------------------------------------

    // Facts of every local branch by short name, from one listing; empty on any failure.
    std::map<std::string, BranchFacts> branchFacts(const std::string& repositoryPath,
                                                   const std::optional<std::string>& baseRef) const;
    static std::map<std::string, BranchFacts> branchFactsFromForEachRef(std::string_view output);
    // How far a branch stands from its upstream in one direction ("ahead" or "behind").
    static std::optional<std::int64_t> upstreamCount(std::string_view key, std::string_view upstream,
                                                     std::string_view track);
    // One line per local and remote-tracking branch: the same text means no branch moved.
    std::string refFingerprint(const std::string& worktreePath) const;
    // Modification date of the main checkout's ".git/config", read without git.
    static std::optional<Date> configModified(const std::string& path);
    // When the file at `path` was last modified; none when it cannot be looked at.
    static std::optional<Date> fileModified(const std::string& path);
    // The main checkout a linked worktree belongs to; none for anything else.
    static std::optional<std::string> owningCheckout(const std::string& worktreePath);
    // Origin's default branch ("origin/main"), else a local main or master; cached.
    std::optional<std::string> defaultBaseRef(const Repository& repository) const;
    // "owner/name" of the origin the host recorded for the repository, on GitHub; cached against the
    // record's date. None for a repository without a record.
    std::optional<std::string> fullName(const Repository& repository) const;
    std::optional<std::string> commitHash(const std::string& revision, const std::string& worktreePath) const;
    // Whether `ref` was ever the tip of `branch`, as far as the branch's reflog remembers.
    bool refWasBranchTip(const std::string& worktreePath, const std::string& branch,
                         const std::string& ref) const;
    bool branchExists(const Repository& repository, const std::string& branch) const;

    // --- Remote-operation queue -------------------------------------------------------------------

    // The key of a worktree's repository in the remote-operation queue: its common git directory with
    // links resolved. Throws CommandError or the runner's error.
    std::string remoteOperationKey(const std::string& worktreePath) const;

    // Runs `operation` once no other remote operation of the same repository runs, in arrival order.
    template <class Operation>
    auto withRemoteOperation(const std::string& worktreePath, Operation&& operation,
                             std::stop_token stop = {}) const -> decltype(operation()) {
        auto key = remoteOperationKey(worktreePath);
        return RemoteOperations::shared().run(key, std::forward<Operation>(operation), std::move(stop));
    }

    // --- Fetch, pull and default branch -----------------------------------------------------------

    // Where the mirrors that fetch and push with the user's credentials live, and how their moves
    // into the shared repository run (RepositoryMirror).
    MirrorSettings mirrors{};

    struct DefaultBranchMove {
        std::string previous;
        std::string current;
        bool operator==(const DefaultBranchMove&) const = default;
    };

    // Fetches, with pruning, origin and the remotes of branches checked out somewhere.
    void fetch(const std::string& repositoryPath) const;
    // Follows a change of origin's default branch, moving the main checkout along when it sat on the
    // old one; none when nothing changed.
    std::optional<DefaultBranchMove> followDefaultBranch(const Repository& repository) const;
    void checkoutAndPullDefault(const std::string& worktreePath, const std::string& branch) const;

    // --- Commit logs ------------------------------------------------------------------------------

    // "%h %s%d" lines of the branch since its base, then the base's own line.
    std::vector<std::string> branchCommits(const std::string& worktreePath, const std::string& baseRef) const;
    // Lines of the commits the upstream lacks, then the upstream tip's line.
    std::vector<std::string> unpushedCommitLines(const std::string& worktreePath,
                                                 const std::string& upstreamRef,
                                                 const std::optional<std::string>& baseRef) const;
    // Trims a trailing decoration to origin's branches, main, master, HEAD and tags.
    static std::string filteredBaseDecorations(std::string_view line);
    // "commit <hash>" and the full message of each revision, in the order given.
    std::string reviewCommitContext(const std::string& worktreePath,
                                    const std::vector<std::string>& revisions) const;
    std::string commitMessage(const std::string& worktreePath, const std::string& commit) const;

    // --- Committing and amending ------------------------------------------------------------------

    // What a review of the uncommitted changes read and showed: the commit HEAD was, the branch HEAD
    // named ("refs/heads/main"; none when detached), and git's list of the changed paths with their
    // modes and objects, every one of which the review lists. A commit made from the review moves that
    // branch from that commit, and holds these changes (of the picked files) and no others.
    struct ReviewedFiles {
        std::string head;
        std::optional<std::string> branch;
        std::vector<ChangedPath> changes;

        bool operator==(const ReviewedFiles&) const = default;
    };
    // The agent changed the files (or committed) between the review's reading and the commit.
    class ReviewedFilesChanged : public std::runtime_error {
    public:
        ReviewedFilesChanged();
    };

    // Commits and amends are written as usercommit writes them (signed when the user's own settings
    // ask): HEAD moves only from the commit that was read, and a HEAD moved meanwhile gets nothing.
    // With `reviewed`, what is committed must be those files on the commit the review read
    // (ReviewedFilesChanged, nothing committed, otherwise).
    void commitAll(const std::string& worktreePath, const std::string& message,
                   const std::optional<ReviewedFiles>& reviewed = std::nullopt) const;
    // Commits exactly `paths`; nothing at all when the list is empty.
    void commit(const std::string& worktreePath, const std::vector<std::string>& paths,
                const std::string& message,
                const std::optional<ReviewedFiles>& reviewed = std::nullopt) const;
    // Keeps the last commit's message when `message` is none.
    void amend(const std::string& worktreePath, const std::optional<std::string>& message) const;
    // Folds `paths` (everything when empty) into the last commit.
    void amend(const std::string& worktreePath, const std::vector<std::string>& paths,
               const std::optional<std::string>& message,
               const std::optional<ReviewedFiles>& reviewed = std::nullopt) const;
    // Throws ReviewedFilesChanged unless `tree`, to be committed on `head` by moving `branch`, holds
    // what was reviewed: HEAD and its branch are the reviewed ones, and the paths, modes and objects
    // `tree` changes on `head` are exactly the reviewed changes (with `onlyPaths`, those of the
    // reviewed changes that touch one of these paths).
    void requireReviewed(const std::string& worktreePath, const ReviewedFiles& reviewed,
                         const std::optional<std::string>& head, const std::optional<std::string>& branch,
                         const std::string& tree,
                         const std::optional<std::vector<std::string>>& onlyPaths) const;

    // --- Branch and ref queries -------------------------------------------------------------------

    // Local branches, oldest tip first.
    std::vector<std::string> branches(const std::string& worktreePath) const;
    bool isAncestor(const std::string& revision, const std::string& of,
                    const std::string& worktreePath) const;
    bool isMerged(const std::string& worktreePath, const std::string& branch, const std::string& into) const;
    bool refExists(const std::string& worktreePath, const std::string& ref) const;
    // Whether origin has the branch (as of the last fetch).
    bool remoteBranchExists(const std::string& worktreePath, const std::string& branch) const;
    // Commits in `to` but not in `from`; 0 on failure.
    std::int64_t commitCount(const std::string& from, const std::string& to,
                             const std::string& worktreePath) const;
    // Commits in the range; none on failure.
    std::optional<std::int64_t> commitCount(const std::string& worktreePath, const std::string& range) const;
    std::optional<std::string> mergeBase(const std::string& first, const std::string& second,
                                         const std::string& worktreePath) const;
    std::optional<std::string> tip(const std::string& of, const std::string& worktreePath) const;
    // Whether both revisions resolve to commits with the same tree.
    bool sameTree(const std::string& first, const std::string& second, const std::string& worktreePath) const;
    // Local branches merged into `into`, without the one checked out here and `into`'s own.
    std::vector<std::string> mergedBranches(const std::string& worktreePath, const std::string& into) const;
    // The ref without one of "refs/remotes/origin/", "refs/heads/", "origin/".
    static std::string branchName(std::string_view ref);
    // Messages of the non-merge commits of a range, oldest first, trimmed.
    std::vector<std::string> commitMessages(const std::string& worktreePath, const std::string& range) const;

    // --- Branch changes and diffs the operations above build on -----------------------------------

    void checkout(const std::string& branch, const std::string& worktreePath) const;
    // Hashes of the commits whose change the upstream lacks, oldest first.
    std::vector<std::string> unpushedCommits(const std::string& worktreePath, const std::string& upstreamRef,
                                             const std::optional<std::string>& baseRef) const;

    // ===== Branch changes, signing, branch origins, diffs, amends without paths, pushes, fork remotes =====

    // --- Branch-changing commands -----------------------------------------------------------------

    // The same checkout as checkout(branch, worktreePath), for callers that name the worktree first.
    void checkoutBranch(const std::string& worktreePath, const std::string& branch) const;
    // A new branch at HEAD, checked out.
    void createBranch(const std::string& named, const std::string& worktreePath) const;
    // Checks the branch out, then moves it (with the files and index) to `to`.
    void reset(const std::string& branch, const std::string& to, const std::string& worktreePath) const;
    void resetHard(const std::string& worktreePath, const std::string& ref) const;
    // The repository checkout's hard reset to a fetched branch.
    void resetHardOnto(const std::string& repositoryPath, const std::string& onto) const;
    // Deletes the branch only when git considers it merged; never throws.
    void deleteMergedBranch(const std::string& worktreePath, const std::string& branch) const;
    // Replays the commits after `from` up to `branch` onto `onto`, writing each anew (signed when the
    // user requires signed commits). A failed rebase is aborted before its error is thrown.
    void rebaseSigned(const std::string& branch, const std::string& onto, const std::string& from,
                      const std::string& worktreePath, const UserDefaults& defaults) const;
    // Replays the commits of `branch` that `onto` lacks onto `onto`, as above.
    void rebaseSigned(const std::string& worktreePath, const std::string& branch, const std::string& onto,
                      const UserDefaults& defaults) const;

    // --- Commit signing ---------------------------------------------------------------------------

    // Whether the commit carries a good signature (of known or unknown validity).
    bool isCommitSigned(const std::string& worktreePath, const std::string& ref) const;
    // Whether every commit of the range does; an empty range counts as signed.
    bool allCommitsSigned(const std::string& worktreePath, const std::string& range) const;
    // Signs an unreferenced copy of HEAD, so that the user's signer is exercised before a push needs
    // it. Changes no ref, index entry or file.
    void warmSigning(const std::string& worktreePath) const;

    // --- Branch origins ---------------------------------------------------------------------------

    // Local branch (short name) to the worktree that has it checked out.
    std::map<std::string, std::string> branchHolders(const std::string& worktreePath) const;
    // The local branch `branch` was created from, as its oldest reflog entry names it.
    std::optional<std::string> createdFrom(const std::string& branch, const std::string& worktreePath) const;

    // --- Diffs ------------------------------------------------------------------------------------

    // Everything between the worktree's files (untracked ones included) and `comparedTo`, built in a
    // private index so that the worktree's own index is never read or written.
    std::string uncommittedDiff(const std::string& worktreePath, bool ignoringWhitespace,
                                const std::string& comparedTo) const;
    // The review's reading of the uncommitted changes against HEAD: the files are read once, into a
    // private index, and git's list of what changed there is both the review's list of files (each with
    // its lines from the same diff, and a binary file's size) and what a commit is checked against.
    // Whether the ref `alsoAsked` exists is read along with HEAD, sparing the caller a git run.
    struct UncommittedReview {
        // The patch of the listed files.
        std::string diff;
        std::vector<DiffFile> files;
        ReviewedFiles reviewed;
        // Whether the ref `alsoAsked` exists, when it was given.
        std::optional<bool> askedRefExists;
    };
    UncommittedReview uncommittedReview(const std::string& worktreePath, bool ignoringWhitespace,
                                        const std::optional<std::string>& alsoAsked = std::nullopt) const;
    std::string commitDiff(const std::string& worktreePath, const std::string& commit,
                           bool ignoringWhitespace) const;
    // What `branch` added on top of `parent`.
    std::string stackDiff(const std::string& worktreePath, const std::string& parent,
                          const std::string& branch, bool ignoringWhitespace) const;
    // What HEAD added since it left `baseRef`.
    std::string branchDiff(const std::string& worktreePath, const std::string& baseRef,
                           bool ignoringWhitespace) const;
    // The local work the upstream lacks, also after the branch was rebased onto a newer base.
    std::string upstreamDiff(const std::string& worktreePath, const std::string& upstreamRef,
                             const std::optional<std::string>& baseRef, bool ignoringWhitespace) const;

    // --- Amending without paths and rejecting changes ---------------------------------------------

    // The last commit was no longer the one the user was shown.
    class CommitChanged : public std::runtime_error {
    public:
        CommitChanged();
    };

    // Rewrites `expectedHead` (which must still be HEAD) with a new message and without the changes
    // to `excluding`, in a private index: nothing staged in the worktree enters the commit, and the
    // left-out changes stay in the files. Throws CommitChanged when HEAD moved.
    void amend(const std::string& worktreePath, const std::vector<std::string>& excluding,
               const std::string& message, const std::string& expectedHead) const;
    // Takes the patch back out of the worktree: from the index and the files where the index holds the
    // change, from the files alone where it does not (unstaged and untracked changes).
    void applyReverse(const std::string& patch, const std::string& worktreePath) const;
    // The file as in the last commit, in the index and on disk.
    void restoreFromHead(const std::string& worktreePath, const std::string& path) const;
    // Whether the index differs from HEAD: something is staged that the next amend would take in.
    bool hasStagedChanges(const std::string& worktreePath) const;

    // --- Push with lease --------------------------------------------------------------------------

    // The origin's address as the repository's configuration gives it now, for the user to look at
    // before recording it; none when it has none.
    std::optional<std::string> configuredOrigin(const std::string& repositoryPath) const;
    // Records `url`, which the user was shown and accepted, as the origin of the repository whose
    // main checkout `repositoryPath` is (one the host lists); keeps a record already made. Throws
    // Unrecorded when `repositoryPath` is not a main checkout, GitInputError for an unusable address.
    void recordOrigin(const std::string& repositoryPath, const std::string& url) const;

    // Pushes the branch (or `sourceCommit` to it) under a lease: an explicit one on `expectedTip`, an
    // automatic one with --force-if-includes when the push would replace remote history, none when
    // it would not. Runs in the repository's remote-operation queue.
    void push(const std::string& worktreePath, const std::string& branch, const std::string& remote,
              const std::optional<std::string>& expectedTip,
              const std::optional<std::string>& sourceCommit) const;
    // The refused push's error with git's words replaced by what the user should do.
    static CommandError leaseRefusal(const CommandError& error, const std::string& branch,
                                     const std::string& remote);
    // Whether pushing the branch would replace commits the remote-tracking branch has.
    bool rewritesRemoteHistory(const std::string& worktreePath, const std::string& branch,
                               const std::string& remote) const;

    // --- Fork remotes -----------------------------------------------------------------------------

    // The branch's push remote, else its upstream remote: a name or a URL as configured.
    std::optional<std::string> branchRemote(const std::string& worktreePath, const std::string& branch) const;
    // The remote's URL; none for a remote with several push URLs.
    std::optional<std::string> remoteURL(const std::string& named, const std::string& worktreePath,
                                         bool forPush) const;
    // The GitHub owner the branch's pushes go to; cached until the configuration changes.
    std::optional<std::string> headOwner(const std::string& repositoryPath, const std::string& branch) const;
    // Makes the branch track and push to the remote `named`, adding it (marked as ours) for `url` when
    // no remote has that name.
    void adoptRemote(const std::string& named, const std::string& url, const std::string& branch,
                     const std::string& worktreePath) const;
    // Removes the remotes this application added that nothing uses and nobody changed.
    void removeUnusedForkRemotes(const std::string& repositoryPath) const;

private:
    // The sizes of the binary ones of `files` (listed as `changes` are), read from their objects.
    void readBinarySizes(const std::string& worktreePath, const std::vector<ChangedPath>& changes,
                         std::vector<DiffFile>& files) const;
    std::optional<std::int64_t> upstreamCount(const std::string& range,
                                              const std::string& worktreePath) const;
    std::optional<std::string> readDefaultBaseRef(const Repository& repository) const;
    std::optional<std::string> readFullName(const Repository& repository) const;
    std::vector<std::string> baseLine(const std::string& worktreePath, const std::string& baseRef) const;
    std::map<std::string, BranchFacts> branchFactsCountingEachBranch(const std::string& repositoryPath,
                                                                     const std::string& baseRef) const;
};

} // namespace corvanta
