/*
 * Chooses the folder and checks the start point for a new worktree, then has the git client make
 * it. `createWorktreePath` fetches first, so that the branch checks see fresh refs, and narrates
 * its steps through `progress`. The fetch times live in the metadata store under the repository's
 * path, which lets separate launches share one fetch. The detached variant goes straight to git.
 */
#include "CorvantaData/Sessions/Worktrees/WorktreeCreation.h"

#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

#include <algorithm>

namespace corvanta {

// The replacement keeps a branch to one folder level: "feature/login" of the repository "app" ends
// in "app/feature-login".
std::string WorktreeCreation::worktreePath(const Repository& repository, const std::string& branch) const {
    auto folder = branch;
    std::replace(folder.begin(), folder.end(), '/', '-');
    return paths.worktreesDirectory(*defaults) + "/" + repository.name + "/" + folder;
}

void WorktreeCreation::fetchIfStale(const std::string& repositoryPath,
                                    const std::optional<std::string>& workingDirectory, double maxAge) const {
    // A repository without a recorded time counts as fetched in the distant past, so it is due.
    // With a `maxAge` of 3600, a fetch 3599 seconds ago returns here and one 3600 seconds ago goes
    // on.
    auto record = store.load();
    auto found = record.gitFetchedAt.find(repositoryPath);
    auto last = found == record.gitFetchedAt.end() ? Date::distantPast() : found->second;
    if (now().secondsSince(last) < maxAge)
        return;
    auto directory = workingDirectory.value_or(repositoryPath);
    // Read from the host's own files: the fetch would return at once, and the worktree would start
    // from whatever was fetched last without a word.
    auto checkout = RepositoryMirror::recordedCheckout(git.mirrors, directory);
    if (!RepositoryMirror::isRecorded(git.mirrors, checkout)) {
        if (git.configuredOrigin(directory))
            progress(
                std::string(notFetchedStep) + "Corvanta has no recorded origin for `" + repositoryPath +
                "`, so the worktree starts from the branches as last fetched. \"Record origin\u2026\" in "
                "the menu of the repository's header in the sidebar records it.");
        return;
    }
    progress("Fetching repository remotes");
    git.withRemoteOperation(directory, [&] { git.fetch(directory); });
    // Reached when the fetch did not throw, so a failed one leaves the old time and the next
    // launch tries again. The time is kept under the repository's path even when the fetch ran in
    // another working directory.
    rememberFetch(repositoryPath);
}

void WorktreeCreation::rememberFetch(const std::string& repositoryPath) const {
    auto at = now();
    // Changes one entry through `update` instead of saving the record loaded before the fetch,
    // which may be out of date by now.
    store.update([&](AppMetadata& record) { record.gitFetchedAt[repositoryPath] = at; });
}

std::string WorktreeCreation::createWorktreePath(const Repository& repository, const std::string& branch,
                                                 const std::optional<std::string>& base) const {
    fetchIfStale(repository.path, std::nullopt, staleFetchSeconds);
    if (base) {
        // The full "refs/heads/" name makes a local branch the only match; a tag or a remote
        // branch of the same name does not count.
        if (!git.commitHash("refs/heads/" + *base, repository.path))
            throw SessionServiceError("`" + *base + "` no longer exists; choose another base branch.");
    } else if (auto baseRef = git.defaultBaseRef(repository);
               baseRef && !git.commitHash(*baseRef, repository.path)) {
        // Reached when a default ref is known but no longer resolves. The cached facts are
        // forgotten below whether or not a move is found.
        progress("`" + *baseRef + "` is gone from origin; asking where its HEAD points now");
        if (auto move = git.followDefaultBranch(repository))
            progress("The default branch moved from `" + move->previous + "` to `" + move->current + "`");
        // The start point is asked anew, never the ref that just failed to resolve.
        RepositoryFacts::shared().forget(repository.path);
    }
    auto path = worktreePath(repository, branch);
    progress("Running `git worktree add " + path + "`" + (base ? " on `" + *base + "`" : ""));
    // `base` is passed on as it came: when it is empty, even after a moved default branch, the
    // start point is left to the git client.
    git.createWorktree(repository, branch, path, base);
    progress("Worktree ready at `" + path + "`");
    return path;
}

std::string WorktreeCreation::createDetachedWorktreePath(const Repository& repository,
                                                         const std::string& name) const {
    // `name` is used unchanged; a "/" in it is not replaced as in `worktreePath`.
    auto path = paths.worktreesDirectory(*defaults) + "/" + repository.name + "/" + name;
    git.addDetachedWorktree(repository, path);
    return path;
}

} // namespace corvanta
