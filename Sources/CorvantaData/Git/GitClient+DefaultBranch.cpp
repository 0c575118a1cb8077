#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaData/Processes/OfflineError.h"

#include <algorithm>

namespace corvanta {

namespace {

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
    // The upstream and push remotes of every branch checked out in some worktree.
    auto wanted = lines(
        checked({"for-each-ref",
                 "--format=%(if)%(worktreepath)%(then)%(upstream:remotename)%0a%(push:remotename)%(end)",
                 "refs/heads"},
                repositoryPath));
    std::vector<std::string> remotes;
    for (const auto& remote : lines(checked({"remote"}, repositoryPath)))
        if (remote == "origin" || std::find(wanted.begin(), wanted.end(), remote) != wanted.end())
            remotes.push_back(remote);
    if (remotes.empty())
        return;
    for (const auto& remote : remotes)
        gitinput::requireRemoteName(remote);
    std::vector<std::string> words{"fetch", "--prune", "--multiple"};
    words.insert(words.end(), remotes.begin(), remotes.end());
    checked(words, repositoryPath);
}

std::optional<GitClient::DefaultBranchMove>
GitClient::followDefaultBranch(const Repository& repository) const {
    auto previous = withoutOriginPrefix(defaultBaseRef(repository));
    checked({"fetch", "origin"}, repository.path);
    if (!git({"remote", "set-head", "origin", "--auto"}, repository.path).succeeded())
        return std::nullopt;
    RepositoryFacts::shared().forget(repository.path);
    auto current = withoutOriginPrefix(defaultBaseRef(repository));
    if (!previous || !current || *previous == *current)
        return std::nullopt;
    if (currentBranch(repository.path) == previous)
        checkout(*current, repository.path);
    return DefaultBranchMove{*previous, *current};
}

void GitClient::checkoutAndPullDefault(const std::string& worktreePath, const std::string& branch) const {
    gitinput::requireBranchName(branch);
    checked({"fetch", "origin"}, worktreePath);
    checked(gitinput::branchCheckoutWords(branch, worktreePath), worktreePath);
    checked({"pull", "--ff-only", "origin", branch}, worktreePath);
}

} // namespace corvanta
