/*
 * Pushes a branch, or one commit under a branch's name, to a remote the mirror has recorded, and
 * decides when the push may replace commits already there. Arguments are checked first; the rest
 * runs inside withRemoteOperation, where the history test chooses between a plain and a leased
 * push and the reflog test can stop a leased one before it starts. The word list built on the way
 * supplies only the command text of errors. A lease refusal found here and one reported by the
 * push end in the same message. The repository's branch settings change only after a push has
 * succeeded.
 */
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"

#include <fmt/format.h>

namespace corvanta {

namespace {

// What git writes when "--force-if-includes" refuses a push.
constexpr std::string_view refusalMarker = "remote ref updated since checkout";

// In a refspec a leading "+" forces the update and a ":" names the destination, so neither may come
// from the caller's branch or commit.
void requireRefspecPart(const std::string& text, bool isBranch) {
    if (isBranch)
        gitinput::requireBranchName(text);
    else
        gitinput::requireRevision(text);
    if (text.front() == '+' || (!isBranch && text.find(':') != std::string::npos))
        throw GitInputError(fmt::format("\"{}\" cannot be pushed.", text));
}

// Whether `tip` is the branch's tip or in the history of a tip the branch's reflog remembers: what
// git's --force-if-includes asks before a leased push replaces the remote's commits.
bool tipIntegrated(const GitClient& git, const std::string& worktreePath, const std::string& branch,
                   const std::string& tip) {
    auto ref = "refs/heads/" + branch;
    // Everything after --not is excluded, including the reflog hashes appended below, so any
    // output is a commit of tip that this branch never held.
    std::vector<std::string> words{"rev-list", "--max-count=1", tip, "--not", ref};
    // After an amend from B to B', the branch no longer reaches B but its reflog does, so B still
    // counts as integrated. Only the newest 1000 entries are consulted, and an unreadable reflog
    // leaves the branch's present tip as the sole exclusion.
    auto entries =
        git.quiet({"log", "--walk-reflogs", "--format=%H", "--max-count=1000", ref, "--"}, worktreePath);
    for (const auto& entry : GitClient::lines(entries.value_or("")))
        if (gitinput::isObjectName(entry))
            words.push_back(entry);
    // A failed rev-list gives no value, which counts as not integrated and so refuses the push.
    auto missing = git.quiet(words, worktreePath);
    return missing && GitClient::trimmed(*missing).empty();
}

} // namespace

void GitClient::push(const std::string& worktreePath, const std::string& branch, const std::string& remote,
                     const std::optional<std::string>& expectedTip,
                     const std::optional<std::string>& sourceCommit) const {
    requireRefspecPart(branch, true);
    gitremoteinput::requireRemote(remote);
    if (expectedTip)
        gitinput::requireRevision(*expectedTip);
    if (sourceCommit)
        requireRefspecPart(*sourceCommit, false);

    withRemoteOperation(worktreePath, [&] {
        // The words a plain push would take; the push itself runs in the mirror.
        std::vector<std::string> words{"push"};
        // The commit the remote branch must still be at for the push to replace it; it stays empty
        // for a plain push.
        std::optional<std::string> lease = expectedTip;
        bool mustInclude = false;
        // A tip named by the caller settles the lease, so neither the history test nor the reflog
        // test runs for it.
        if (expectedTip) {
            words.push_back("--force-with-lease=" + branch + ":" + *expectedTip);
        } else if (rewritesRemoteHistory(worktreePath, branch, remote)) {
            // Lease on the remote-tracking ref, and refuse when that tip was fetched but never integrated.
            words.insert(words.end(), {"--force-with-lease", "--force-if-includes"});
            mustInclude = true;
        }
        if (!sourceCommit)
            words.emplace_back("--set-upstream");
        words.push_back(remote);
        words.push_back(sourceCommit ? *sourceCommit + ":refs/heads/" + branch : branch);

        if (!isOnline())
            throw OfflineError("git push");
        auto mirror = RepositoryMirror::required(*this, worktreePath);
        auto recorded = mirror.requireRemote(remote);

        if (mustInclude) {
            // The tracking ref is resolved to a fixed hash, so the reflog test and the mirror's
            // push work with the same commit.
            lease = commitHash("refs/remotes/" + remote + "/" + branch, worktreePath);
            if (lease && !tipIntegrated(*this, worktreePath, branch, *lease))
                throw leaseRefusal(
                    CommandError(commandText(words), ProcessResult{1, "", std::string(refusalMarker), false}),
                    branch, remote);
        }
        std::string source = "refs/heads/" + branch;
        if (sourceCommit) {
            // The suffix peels an annotated tag to its commit and matches no tree or blob, so the
            // push gets a commit's hash or stops here.
            auto hash = commitHash(*sourceCommit + "^{commit}", worktreePath);
            if (!hash)
                throw GitInputError(fmt::format("\"{}\" is no commit of this repository.", *sourceCommit));
            source = *hash;
        }

        auto result = mirror.push(recorded, source, branch, lease);
        if (!result.succeeded()) {
            // The result is moved into the error, so its text must be read from there afterwards.
            CommandError error(commandText(words), std::move(result));
            if (error.result.standardError.find(refusalMarker) != std::string::npos)
                throw leaseRefusal(error, branch, remote);
            throw error;
        }
        // Pushing a chosen commit leaves the branch's upstream alone, just as its word list lacks
        // --set-upstream.
        if (!sourceCommit) {
            // The upstream names a remote the repository shows too (gh adds a fork to the mirror only).
            auto url = mirror.remoteURL(recorded);
            if (recorded == remote && url &&
                !quiet({"config", "--get", "remote." + remote + ".url"}, worktreePath)) {
                checked({"remote", "add", remote, *url}, worktreePath);
                // The marker repeats the URL because pruneForkRemotes removes a remote only while
                // its url, fetch and marker settings are exactly the expected three.
                checked({"config", "--local", "remote." + remote + ".corvanta-created-url", *url},
                        worktreePath);
            }
            // Writing both settings directly needs no remote-tracking ref, which "branch
            // --set-upstream-to" would require.
            checked({"config", "branch." + branch + ".remote", remote}, worktreePath);
            checked({"config", "branch." + branch + ".merge", "refs/heads/" + branch}, worktreePath);
        }
    });
}

// Keeps the command, status and standard output of the error and replaces only its standard error
// with advice for the user.
CommandError GitClient::leaseRefusal(const CommandError& error, const std::string& branch,
                                     const std::string& remote) {
    ProcessResult result;
    result.status = error.result.status;
    result.standardOutput = error.result.standardOutput;
    result.outputLimitExceeded = false;
    result.standardError = remote + "/" + branch +
                           " was rewritten or moved from another checkout and its tip was never integrated "
                           "here, so the leased push "
                           "refuses to overwrite it. Fetch and Rebase, then Push: the rebase integrates the "
                           "remote's commits, or sets a "
                           "conflicting version aside for Push to replace.";
    return CommandError(error.command, std::move(result));
}

// With the remote last seen at B, a HEAD at C on top of B gives false and a plain push; a HEAD
// amended to B' no longer contains B and gives true. A branch without a tracking ref gives false.
// The test reads HEAD, so it speaks for the branch checked out in worktreePath.
bool GitClient::rewritesRemoteHistory(const std::string& worktreePath, const std::string& branch,
                                      const std::string& remote) const {
    auto tracking = "refs/remotes/" + remote + "/" + branch;
    if (!refExists(worktreePath, tracking))
        return false;
    return !isAncestor(tracking, "HEAD", worktreePath);
}

} // namespace corvanta
