#include "CorvantaData/Feedback/FeedbackSummary.h"
#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

bool SessionService::refreshPullRequestAutomation(const AutofixDriver& driver) const {
    try {
        // A pass still running turns this start away; the next refresh starts the next pass.
        feedbackCollector->start("autofix", [coordinator = autofixCoordinator, store = store, driver] {
            coordinator->refresh(store, driver);
        });
    } catch (const std::exception&) {
        // No thread for the pass: the next refresh tries again.
    }
    return autofixCoordinator->hasChanges(store);
}

std::optional<PullRequestSummary> SessionService::feedbackSummary(const std::string& repositoryPath,
                                                                  const std::string& worktreePath) const {
    return corvanta::feedbackSummary(git, PullRequestStore(github, store), repositoryPath, worktreePath);
}

} // namespace corvanta
