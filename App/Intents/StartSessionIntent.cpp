/*
 * Turns a repository path, a prompt and an agent choice into a launch on the dashboard and a
 * sentence about the outcome. The path is resolved against the sidebar's groups first, then the
 * stored options are read, and the coroutine stays suspended until the dashboard's creation task
 * ends. Refusals and launch failures come back as text too.
 */
#include "Intents/StartSessionIntent.h"

#include "DashboardFeature/Launch/AgentSessionForm.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Intents/RepositoryQuery.h"

namespace corvanta {

namespace {

// An empty stored string counts as unset, so no blank model or effort reaches the launch.
std::optional<std::string> nonEmpty(const UserDefaults& defaults, const char* key) {
    auto value = defaults.string(key);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

} // namespace

AgentLaunchOptions StartSessionIntent::launchOptions(AgentKind agent, const UserDefaults& defaults) {
    AgentLaunchOptions options;
    // Every stored agent but "codex" reads as Claude, as the new-session form reads it.
    const bool storedIsCodex = defaults.string(AgentSessionForm::agentKindKey) == std::string("codex");
    // With nothing stored, codexCLI compares true with false and gets empty options, while another
    // kind compares false with false and takes the stored ones.
    if ((agent == AgentKind::codexCLI) == storedIsCodex) {
        options.model = nonEmpty(defaults, AgentSessionForm::agentModelKey);
        options.effort = nonEmpty(defaults, AgentSessionForm::agentEffortKey);
    }
    return options;
}

QCoro::Task<std::string> StartSessionIntent::perform(IntentContext context) const {
    if (!context.dashboard || !context.defaults)
        co_return starting;
    // Only a repository the sidebar lists: a caller's path never makes a worktree anywhere else.
    auto entities = RepositoryQuery(context.dashboard->groups()).entities({repository});
    if (entities.empty())
        co_return notInSidebar;
    const auto& entity = entities.front();
    const AgentKind kind = agentKind(agent);
    const auto options = launchOptions(kind, *context.defaults);
    Repository target{entity.name, entity.id, std::nullopt};
    auto creating = context.dashboard->createSession(target, prompt, kind, options, std::nullopt);
    auto failure = co_await creating;
    const std::string agentName(displayName(kind));
    // The awaited value is the failure; none means the session started.
    if (!failure)
        co_return "Started " + agentName + " on " + entity.name + ".";
    co_return agentName + " did not start on " + entity.name + ": " + failure->message;
}

} // namespace corvanta
