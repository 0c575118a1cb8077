#pragma once

#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDomain/Repositories/Repository.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta {

// What the new-session form offers besides a typed prompt: the repository's open issues, open pull
// requests and unpublished advisories, and each agent's models and efforts.
struct ReferencedItems {
    static constexpr int limit = GitHubClient::pickerLimit;

    GitHubClient github;
    // The open listing is stored, so the form asks GitHub at most once a minute per repository.
    PullRequestStore pullRequests;
    std::function<std::shared_ptr<const AgentRunner>(AgentKind)> runner;

    struct LaunchChoices {
        std::vector<std::string> models;
        std::vector<std::string> efforts;
        bool operator==(const LaunchChoices&) const = default;
    };

    // Never fails: empty when GitHub cannot be asked.
    std::vector<IssueSummary> openIssues(const Repository& repository) const;
    // Throws why GitHub could not be asked or did not answer.
    std::vector<IssueSummary> listOpenIssues(const Repository& repository) const;
    // Throws the GitHub client's error when a fetch is due and fails.
    std::vector<PullRequestSummary> openPullRequests(const Repository& repository) const;
    // Triage advisories, then draft ones. Never fails.
    std::vector<SecurityAdvisorySummary> securityAdvisories(const Repository& repository) const;
    // The runner's own lists; nothing discovered is added.
    LaunchChoices launchChoices(AgentKind agent) const;
};

} // namespace corvanta
