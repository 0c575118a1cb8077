/*
 * Carries out the two requests that act on a worktree's row. Both resolve the path against the
 * dashboard's present groups, select the row and bring the window forward last, after the
 * selection has been made. A path that is not listed is no exception but an ordinary answer text,
 * returned before anything changes.
 */
#include "Intents/ShowWorktreeIntent.h"

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Intents/WorktreeQuery.h"
#include "Utility/UtilityTab.h"

namespace corvanta {

namespace {

// The entity as the sidebar lists it, and its row; none for a path the sidebar does not list.
std::optional<std::pair<WorktreeEntity, WorktreeItem>> resolve(const IntentContext& context,
                                                               const std::string& path) {
    if (!context.dashboard)
        return std::nullopt;
    WorktreeQuery query(context.dashboard->groups());
    // The entity supplies the wording of the reply and the row is what the dashboard selects, so
    // both lookups must succeed.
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
    // A result also proves that the dashboard pointer is set, since resolve returns none without
    // it.
    context.dashboard->select(found->second);
    context.activate(activationToken);
    return "Showing " + found->first.repository + ": " + found->first.branch + ".";
}

std::string OpenPullRequestsIntent::perform(const IntentContext& context) const {
    auto found = resolve(context, worktree);
    if (!found)
        return worktreeNotInSidebar;
    context.dashboard->select(found->second);
    context.defaults->set(UtilityTabTarget::key, UtilityTabs::rawValue(UtilityTab::pullRequests));
    context.defaults->set(UtilityTabTarget::visibilityKey, true);
    context.activate(activationToken);
    return "Pull requests for " + found->first.branch + ".";
}

} // namespace corvanta
