#include "CorvantaData/Git/GitClient.h"

#include <climits>
#include <cstdlib>

namespace corvanta {

std::string GitClient::remoteOperationKey(const std::string& worktreePath) const {
    auto directory =
        trimmed(checked({"rev-parse", "--path-format=absolute", "--git-common-dir"}, worktreePath));
    // Links resolved, so that a worktree reached through a link joins the same line.
    char resolved[PATH_MAX];
    if (realpath(directory.c_str(), resolved))
        return resolved;
    return directory;
}

} // namespace corvanta
