#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"

#include <climits>
#include <cstdlib>

namespace corvanta {

std::string GitClient::remoteOperationKey(const std::string& worktreePath) const {
    auto directory = gitanswer::absolutePath(
        checked({"rev-parse", "--path-format=absolute", "--git-common-dir"}, worktreePath),
        "the repository's common git folder");
    // Links resolved, so that a worktree reached through a link joins the same line.
    char resolved[PATH_MAX];
    if (realpath(directory.c_str(), resolved))
        return resolved;
    return directory;
}

std::optional<std::string> GitClient::configuredOrigin(const std::string& repositoryPath) const {
    auto url = quiet({"config", "--get", "remote.origin.url"}, repositoryPath);
    if (!url || trimmed(*url).empty())
        return std::nullopt;
    return trimmed(*url);
}

void GitClient::recordOrigin(const std::string& repositoryPath, const std::string& url) const {
    gitremoteinput::requireURL(url);
    // Only a main checkout gets a record: a worktree belongs to the repository it was made in.
    if (RepositoryMirror::isRecordedWorktree(mirrors, repositoryPath) ||
        remoteOperationKey(repositoryPath) !=
            RepositoryMirror::recordedCheckout(mirrors, repositoryPath) + "/.git")
        throw RepositoryMirror::Unrecorded(repositoryPath + " is not a repository's main checkout.");
    auto origin = url;
    // A relative path is the repository's configuration speaking: it names a folder from the checkout.
    if (gitremoteinput::isLocal(origin) && !origin.starts_with('/') && !origin.starts_with("file:"))
        origin = gitremoteinput::localPath(origin, repositoryPath);
    RepositoryMirror::record(*this, repositoryPath, origin);
}

} // namespace corvanta
