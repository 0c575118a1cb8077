#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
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

void GitClient::adoptRepository(const std::string& repositoryPath) const {
    // A repository that cannot be recorded (no origin) is told so by the push or fetch that needs it.
    try {
        RepositoryMirror::of(*this, repositoryPath, true);
    } catch (const std::exception&) {
    }
}

} // namespace corvanta
