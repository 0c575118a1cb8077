#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

AutofixPush SessionService::autofixPush() const {
    AutofixPush push{git, github, store, defaults, {}, {}};
    push.forkRemote = [service = *this](const std::string& worktreePath, const std::string& branch) {
        return service.forkRemote(worktreePath, branch);
    };
    // The readiness of the target's worktree and agent comes from the service's wait reasons.
    push.waitReason = [service = *this](const auto& target, const auto& head) {
        return service.automationWaitReason(target, head);
    };
    return push;
}

} // namespace corvanta
