/*
 * Builds the local-review operations from the session service's own fields, adding a pull request
 * store made from its github and store fields.
 */
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Kit/Uuid.h"

namespace corvanta {

LocalReviewOperations SessionService::localReviews() const {
    // timeLimit is not set here, so the struct's default applies. The callbacks that need the
    // service capture a copy of it, not a pointer to this one.
    return LocalReviewOperations{
        .git = git,
        .store = store,
        .paths = paths,
        .defaults = defaults,
        .processes = processes,
        .launcher = launcher,
        .pullRequests = PullRequestStore(github, store),
        .toolFolders = hostToolFolders,
        .runner = [service = *this](AgentKind agent) { return service.runner(agent); },
        .requireSandboxWorkspace =
            [service = *this](const std::string& path) { service.requireSandboxWorkspace(path); },
        .clearQuarantine = [service = *this](AgentKind agent) { service.clearQuarantine(agent); },
        .makeID = [] { return makeUuid(); },
    };
}

} // namespace corvanta
