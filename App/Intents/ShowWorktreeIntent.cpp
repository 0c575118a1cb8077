#include "Intents/ShowWorktreeIntent.h"

#include "Intents/WorktreeQuery.h"
#include "Shell/AppDependencies.h"
#include "TerminalUI/Foundation/UtilityTabTarget.h"
#include "Utility/UtilityTab.h"

namespace corvanta {

namespace {

// The entity as the sidebar lists it, and its row; none for a path the sidebar does not list.
std::optional<std::pair<WorktreeEntity, WorktreeItem>> resolve(const IntentContext& context,
                                                               const std::string& path) {
    if (!context.app || !context.app->dashboard)
        return std::nullopt;
    WorktreeQuery query(context.app->dashboard->groups());
    auto entities = query.entities({path});
    auto row = query.item(path);
    if (entities.empty() || !row)
        return std::nullopt;
    return std::pair{entities.front(), *row};
}

} // namespace

std::string ShowWorktreeIntent::perform(const IntentContext& context) const {
    auto found = resolve(context, worktree);
    if (!found)
        return worktreeNotInSidebar;
    context.app->dashboard->select(found->second);
    context.activate(activationToken);
    return "Showing " + found->first.repository + ": " + found->first.branch + ".";
}

std::string OpenPullRequestsIntent::perform(const IntentContext& context) const {
    auto found = resolve(context, worktree);
    if (!found)
        return worktreeNotInSidebar;
    context.app->dashboard->select(found->second);
    context.app->defaults->set(UtilityTabTarget::key, UtilityTabs::rawValue(UtilityTab::pullRequests));
    context.app->defaults->set(UtilityTabTarget::visibilityKey, true);
    context.activate(activationToken);
    return "Pull requests for " + found->first.branch + ".";
}

} // namespace corvanta
