/*
 * Brings in remote branches through the repository's mirror and keeps the local checkout in step
 * with the default branch. Each public method throws OfflineError before fetching when there is no
 * connection. Remembered facts about the repository are dropped where a fetch or a new origin/HEAD
 * could make them stale, so the next question is answered from git again.
 */
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/OfflineError.h"

#include <algorithm>

namespace corvanta {

namespace {

// Makes "origin/main" and a plain "main" comparable; 7 is the length of "origin/".
std::optional<std::string> withoutOriginPrefix(std::optional<std::string> ref) {
    if (ref && ref->starts_with("origin/"))
        ref->erase(0, 7);
    return ref;
}

} // namespace

void GitClient::fetch(const std::string& repositoryPath) const {
    if (!isOnline())
        throw OfflineError("git fetch");
    RepositoryFacts::shared().forget(repositoryPath);
    auto mirror = RepositoryMirror::of(*this, repositoryPath);
    if (!mirror)
        return;
    // The upstream and push remotes of every branch checked out in some worktree, as far as the host
    // recorded them: the repository's own settings only choose among those.
    auto wanted = lines(
        checked({"for-each-ref",
                 "--format=%(if)%(worktreepath)%(then)%(upstream:remotename)%0a%(push:remotename)%(end)",
                 "refs/heads"},
                repositoryPath));
    // Origin is fetched whenever the mirror records it; other recorded remotes only when a checked
    // out branch uses them.
    std::vector<std::string> remotes;
    for (const auto& remote : mirror->remotes())
        if (remote == "origin" || std::find(wanted.begin(), wanted.end(), remote) != wanted.end())
            remotes.push_back(remote);
    mirror->fetch(remotes);
}

std::optional<GitClient::DefaultBranchMove>
GitClient::followDefaultBranch(const Repository& repository) const {
    // Has to be read before origin/HEAD is rewritten below, or the old default could no longer be
    // told from the new one.
    auto previous = withoutOriginPrefix(defaultBaseRef(repository));
    if (!isOnline())
        throw OfflineError("git fetch");
    auto mirror = RepositoryMirror::required(*this, repository.path);
    mirror.fetch({"origin"});
    auto head = mirror.remoteHead("origin");
    if (!head || !git({"symbolic-ref", "refs/remotes/origin/HEAD", *head}, repository.path).succeeded())
        return std::nullopt;
    // defaultBaseRef answers from these remembered facts, so without this it would return the old
    // branch and no move would be seen.
    RepositoryFacts::shared().forget(repository.path);
    auto current = withoutOriginPrefix(defaultBaseRef(repository));
    if (!previous || !current || *previous == *current)
        return std::nullopt;
    // Switches only a checkout that sits on the old default; one on another branch stays there,
    // and the move is reported either way.
    if (currentBranch(repository.path) == previous)
        checkout(*current, repository.path);
    return DefaultBranchMove{*previous, *current};
}

void GitClient::checkoutAndPullDefault(const std::string& worktreePath, const std::string& branch) const {
    gitinput::requireBranchName(branch);
    if (!isOnline())
        throw OfflineError("git fetch");
    RepositoryMirror::required(*this, worktreePath).fetch({"origin"});
    checked(gitinput::branchCheckoutWords(branch, worktreePath), worktreePath);
    // The fetched branch is already here: the pull's merge without a network run of its own.
    checked({"merge", "--ff-only", "refs/remotes/origin/" + branch}, worktreePath);
}

} // namespace corvanta
