#include "CorvantaData/GitHost/AccountGitIdentity.h"

namespace corvanta {

bool hasAccountGitIdentity(const GitClient& git) {
    // Asked from the root folder, which is no repository: no repository's settings count. git var
    // refuses exactly where a commit would refuse for want of a name or an address.
    try {
        return git.git({"var", "GIT_AUTHOR_IDENT"}, "/").succeeded();
    } catch (...) {
        return true;
    }
}

} // namespace corvanta
