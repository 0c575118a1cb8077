/*
 * Fills the new-session form by passing the repository's path to the GitHub client or the
 * pull-request store, and takes an agent's choices from whatever runner the injected lookup
 * returns.
 */
#include "CorvantaData/Sessions/Panes/ReferencedItems.h"

namespace corvanta {

std::vector<IssueSummary> ReferencedItems::openIssues(const Repository& repository) const {
    return github.openIssues(repository.path, limit);
}

std::vector<IssueSummary> ReferencedItems::listOpenIssues(const Repository& repository) const {
    return github.listOpenIssues(repository.path, limit);
}

std::vector<PullRequestSummary> ReferencedItems::openPullRequests(const Repository& repository) const {
    return pullRequests.listing(repository.path, GitHubListScope::open(), limit,
                                PullRequestStore::minimumInterval);
}

std::vector<SecurityAdvisorySummary> ReferencedItems::securityAdvisories(const Repository& repository) const {
    return github.securityAdvisories(repository.path);
}

ReferencedItems::LaunchChoices ReferencedItems::launchChoices(AgentKind agent) const {
    // The lookup must return a runner for the agent asked about, since the pointer is used at
    // once.
    auto tool = runner(agent);
    return LaunchChoices{tool->models(), tool->efforts()};
}

} // namespace corvanta
