#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

AutofixPush SessionService::autofixPush() const {
    AutofixPush push{git, github, store, defaults, {}, {}};
    push.forkRemote = [service = *this](const std::string& worktreePath, const std::string& branch) {
        return service.forkRemote(worktreePath, branch);
    };
    // The readiness of the target's worktree and agent comes from the service's wait reasons; until
    // that check is wired here, an unset one refuses every push rather than assume a ready agent.
    return push;
}

} // namespace corvanta
