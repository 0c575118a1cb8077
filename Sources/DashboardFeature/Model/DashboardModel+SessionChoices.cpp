#include "CorvantaDomain/Sessions/SessionName.h"
#include "DashboardFeature/Model/DashboardModel.h"

namespace corvanta {

namespace {

std::string spaceJoined(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

} // namespace

// Both files are written only through the session service, whose writers keep every line break out
// of keys, values and paths: names from the agent tools and folders cannot add lines of their own.
void DashboardModel::publishSessionChoices() {
    std::vector<SessionDefaults::Choice> agentChoices;
    for (auto agent : allAgentKinds) {
        auto choices = launchChoices(agent);
        std::string word(rawValue(agent));
        agentChoices.push_back({word + "-models", spaceJoined(choices.models)});
        agentChoices.push_back({word + "-efforts", spaceJoined(choices.efforts)});
    }
    std::vector<std::string> hostDirectories;
    for (const auto& group : groups_)
        for (const auto& item : group.items)
            if (item.worktree.isHostDirectory)
                hostDirectories.push_back(item.worktree.path);
    writes_->async([service = service_, agentChoices = std::move(agentChoices),
                    hostDirectories = std::move(hostDirectories)] {
        std::vector<std::string> names;
        for (const auto& repository : service.repositories())
            names.push_back(repository.name);
        std::vector<SessionDefaults::Choice> choices{{"repositories", spaceJoined(names)}};
        choices.insert(choices.end(), agentChoices.begin(), agentChoices.end());
        service.publishSessionChoices(choices);
        service.publishHostDirectories(hostDirectories);
    });
}

void DashboardModel::rememberLaunch(const std::string& sessionName) {
    for (auto agent : allAgentKinds) {
        std::string word(rawValue(agent));
        if (!sessionName.ends_with("--" + word))
            continue;
        // The settings' defaults at this moment, not the options the launch used.
        std::vector<SessionDefaults::Choice> choices{
            {"repository", SessionName::repositorySlug(sessionName).value_or("")},
            {"agent", word},
            {word + "-model", environment_.defaults->string(agentModelKey).value_or("")},
            {word + "-effort", environment_.defaults->string(agentEffortKey).value_or("")},
        };
        writes_->async(
            [service = service_, choices = std::move(choices)] { service.publishSessionChoices(choices); });
        return;
    }
}

} // namespace corvanta
