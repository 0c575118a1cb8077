#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaDomain/Kit/Date.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanta {

// The host's own bare copy of one repository of the shared workspace, in the host's data folder where
// agents cannot write. Its configuration is the host's record of where the repository's remotes are:
// origin as recorded at clone or first adoption, forks as adopted. Every run that may use the user's
// credentials runs here, by those recorded remotes only; objects and refs move between the mirror and
// the shared repository with the shared repository's side run as the sandbox account.
//
// Runs throw CommandError, TimeLimitError or the runner's error; callers hold the repository's turn in
// the remote-operation queue.
class RepositoryMirror {
public:
    // No record exists for the repository, or it names no such remote.
    class Unrecorded : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Git's answer for a worktree names another repository than the host's record of it: the
    // repository's location files were moved since the host made it.
    class Disagreement : public Unrecorded {
    public:
        using Unrecorded::Unrecorded;
    };

    // The mirror of the repository `path` belongs to (its main checkout or one of its worktrees), by
    // the host's record alone, matched to `path` as it is written: a worktree the host created belongs
    // to the repository it was created in; any other path is a main checkout. None when the host
    // recorded nothing for it. Throws Unrecorded when `path` or its checkout is or passes through a
    // link, and Disagreement, naming both, when git finds the repository of `path` elsewhere.
    static std::optional<RepositoryMirror> of(const GitClient& git, const std::string& path);
    // The mirror of `path` as `of` finds it; throws Unrecorded saying why there is none (no origin
    // recorded yet, or a worktree the host did not create).
    static RepositoryMirror required(const GitClient& git, const std::string& path);
    // The main checkout the host records for `path`: the repository a worktree it created belongs
    // to, else `path` itself as written (never where a link leads). Reads only the host's own files.
    static std::string recordedCheckout(const MirrorSettings& settings, const std::string& path);
    // Records that the host created the worktree `worktree` in the repository whose main checkout is
    // `checkout`; forgets that record when the worktree goes.
    static void recordWorktree(const MirrorSettings& settings, const std::string& worktree,
                               const std::string& checkout);
    static void forgetWorktree(const MirrorSettings& settings, const std::string& worktree);
    // Records `worktree`, which the host did not create, as a worktree of the main checkout `checkout`
    // (one the host lists), because the user attached it there: only those two paths go into the
    // record, and git's own answer for the worktree must name that repository before anything runs
    // for it. Keeps the same record made before; throws Unrecorded for a folder that is a link or
    // gone, a worktree recorded for another repository, or a `checkout` that is itself a worktree.
    static void attachWorktree(const MirrorSettings& settings, const std::string& worktree,
                               const std::string& checkout);
    // Whether `path` is a worktree the host created.
    static bool isRecordedWorktree(const MirrorSettings& settings, const std::string& path);
    // Records `checkout` with origin at `originURL`, replacing nothing already recorded: only where the
    // user chose the address (the clone they asked for, or the address they were shown and accepted).
    // Throws Unrecorded for a checkout that is or passes through a link.
    static RepositoryMirror record(const GitClient& git, const std::string& checkout,
                                   const std::string& originURL);
    // The mirror folder of a main checkout: its name and a hash of its path as written.
    static std::string pathFor(const MirrorSettings& settings, const std::string& checkout);
    // Deletes the mirror of the main checkout `checkout`, whose repository leaves the workspace.
    static void remove(const MirrorSettings& settings, const std::string& checkout);
    // Whether the main checkout `checkout` has a record. Reads only the host's own files.
    static bool isRecorded(const MirrorSettings& settings, const std::string& checkout);
    // Where agents write, as the client knows it (its sandbox server's workspace where the settings
    // name none): what every record and use of an origin is judged against.
    static gitremoteinput::AgentFolders agentFolders(const GitClient& git);

    // When the answers read for the repository at `path` (its main checkout or a worktree) last could
    // have changed: the later of its own configuration's change and its record's. Read from the files
    // alone, for caches that must not start git.
    static std::optional<Date> recordModified(const MirrorSettings& settings, const std::string& path);

    const std::string& path() const { return path_; }
    const std::string& checkout() const { return checkout_; }

    // --- The record ---

    std::vector<std::string> remotes() const;
    std::optional<std::string> remoteURL(const std::string& remote) const;
    // The recorded remote that `remote` (a name or a URL) names; throws Unrecorded for any other.
    std::string requireRemote(const std::string& remote) const;
    // The remote the host adopted for the branch's pushes.
    std::optional<std::string> branchRemote(const std::string& branch) const;
    // Adds a remote, or keeps one of that name and URL; throws Unrecorded when the name is recorded
    // with another URL.
    void recordRemote(const std::string& remote, const std::string& url) const;
    void recordBranchRemote(const std::string& branch, const std::string& remote) const;

    // --- Runs with the user's credentials ---

    // Fetches the recorded remotes with pruning, then moves their remote-tracking branches and new
    // tags into the shared repository.
    void fetch(const std::vector<std::string>& remotes) const;
    // Asks the remote for its default branch; its remote-tracking ref ("refs/remotes/origin/main").
    std::optional<std::string> remoteHead(const std::string& remote) const;
    // Takes `source` (a branch ref or a full commit hash) from the shared repository into the
    // mirror, then pushes it to `branch` of the recorded remote, under a lease on `leaseTip` when
    // given, and moves the remote-tracking branch that moved into the shared repository. The result
    // is the push's, whatever its status.
    ProcessResult push(const std::string& remote, const std::string& source, const std::string& branch,
                       const std::optional<std::string>& leaseTip) const;

    // Fetches `remoteRef` of the recorded remote and creates or fast-forwards `sharedRef` of the
    // shared repository to it.
    void bringIn(const std::string& remote, const std::string& remoteRef, const std::string& sharedRef) const;

    // The words that start `program` ("upload-pack" or "receive-pack") in the shared repository, as a
    // shell command for git's --upload-pack and --receive-pack: as the sandbox account when the
    // settings give its words.
    static std::string sharedSideProgram(const MirrorSettings& settings, const std::string& program);

private:
    RepositoryMirror(GitClient git, std::string path, std::string checkout);

    ProcessResult run(std::vector<std::string> words, bool network) const;
    std::string checked(const std::vector<std::string>& words, bool network) const;
    std::vector<std::string> networkOverrides(const std::vector<std::string>& remotes, bool pushing) const;
    void moveIntoShared(const std::vector<std::string>& remotes, bool withTags) const;

    GitClient git_;
    std::string path_;
    std::string checkout_;
};

} // namespace corvanta
