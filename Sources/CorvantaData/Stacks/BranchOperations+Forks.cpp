/*
 * Finds out which remote a branch is pushed to and keeps the answer. forkRemote goes through
 * forkAnswer, which asks the shared cache first and has readForkRemote consult git only when the
 * cache has nothing. A branch configured with a bare URL is handed on to adoptedForkRemote, so a
 * first read can add a remote to the repository. stackingBlocker and pushDestination build on the
 * same answers.
 */
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Stacks/BranchOperations.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

namespace corvanta {

bool BranchOperations::isGitHubLogin(std::string_view text) {
    // The length and the outer hyphens are checked before the loop, which then accepts a hyphen at
    // any position it meets; the empty check must come first because front and back need a
    // character.
    if (text.empty() || text.size() > 39 || text.front() == '-' || text.back() == '-')
        return false;
    for (char character : text) {
        bool letter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
        bool digit = character >= '0' && character <= '9';
        if (!letter && !digit && character != '-')
            return false;
    }
    return true;
}

ForkAnswer BranchOperations::forkAnswer(const std::string& worktreePath, const std::string& branch) const {
    auto cached = forkRemotes->answer(worktreePath, branch,
                                      RepositoryMirror::recordModified(git.mirrors, worktreePath));
    // Origin is a stored answer too, distinct from unasked, so a branch without a fork is not read
    // from git again each time.
    if (cached.kind != ForkAnswer::Kind::unasked)
        return cached;
    auto read = readForkRemote(worktreePath, branch);
    auto answer = read ? ForkAnswer::fork(read->owner, read->remote) : ForkAnswer::origin();
    // Read the date again: adopting a remote changes the record.
    forkRemotes->store(worktreePath, branch, answer,
                       RepositoryMirror::recordModified(git.mirrors, worktreePath));
    return answer;
}

std::optional<ForkRemote> BranchOperations::forkRemote(const std::string& worktreePath,
                                                       const std::string& branch) const {
    auto answer = forkAnswer(worktreePath, branch);
    if (answer.kind != ForkAnswer::Kind::fork)
        return std::nullopt;
    return ForkRemote{answer.owner, answer.remote};
}

std::optional<ForkRemote> BranchOperations::readForkRemote(const std::string& worktreePath,
                                                           const std::string& branch) const {
    auto remote = git.branchRemote(worktreePath, branch);
    if (!remote || *remote == "origin")
        return std::nullopt;
    if (GitHubRemote::isURL(*remote))
        return adoptedForkRemote(worktreePath, branch, *remote);
    auto url = git.remoteURL(*remote, worktreePath, false);
    if (url)
        if (auto owner = GitHubRemote::ownerOfURL(*url))
            return ForkRemote{*owner, *remote};
    // A named remote without a URL, or with one that yields no owner, stands in as its own owner.
    return ForkRemote{*remote, *remote};
}

std::optional<ForkRemote> BranchOperations::adoptedForkRemote(const std::string& worktreePath,
                                                              const std::string& branch,
                                                              const std::string& url) const {
    auto owner = GitHubRemote::ownerOfURL(url);
    // The owner comes from configuration an agent can write and becomes a remote's name: only a
    // GitHub login qualifies.
    if (!owner || !isGitHubLogin(*owner))
        return std::nullopt;
    auto candidate = *owner;
    // Reusing a remote that already points at this URL keeps repeated reads from adding another
    // one each time.
    for (int counter = 2;; ++counter) {
        auto existing = git.remoteURL(candidate, worktreePath, false);
        if (!existing || *existing == url)
            break;
        candidate = *owner + "-" + std::to_string(counter);
    }
    try {
        git.adoptRemote(candidate, url, branch, worktreePath);
        return ForkRemote{*owner, candidate};
    } catch (const std::exception&) {
        // The adoption can fail after the remote was added, so its name still counts if it now
        // points at the URL.
        if (git.remoteURL(candidate, worktreePath, false) == url)
            return ForkRemote{*owner, candidate};
        // The fork is still reached by its address.
        return ForkRemote{*owner, url};
    }
}

std::optional<std::string> BranchOperations::stackingBlocker(const std::vector<std::string>& branches,
                                                             const std::string& worktreePath) const {
    for (const auto& branch : branches)
        if (forkAnswer(worktreePath, branch).kind == ForkAnswer::Kind::fork)
            return std::string(Stacks::acrossForks);
    return std::nullopt;
}

PushDestination BranchOperations::pushDestination(const Worktree& worktree) const {
    // A fork configured for the branch wins over the right to push to origin. Without that right
    // the user's own fork is next, and origin remains the answer when no login is known.
    if (auto fork = forkRemote(worktree.path, worktree.branch))
        return PushDestination::contributorFork(fork->owner, fork->remote);
    if (github.canPush(worktree.path))
        return PushDestination::origin();
    if (auto login = github.viewer(worktree.path))
        return PushDestination::fork(*login);
    return PushDestination::origin();
}

std::optional<std::string> BranchOperations::defaultBranchName(const Repository& repository) const {
    auto ref = git.defaultBaseRef(repository);
    if (!ref)
        return std::nullopt;
    return GitClient::branchName(*ref);
}

} // namespace corvanta
