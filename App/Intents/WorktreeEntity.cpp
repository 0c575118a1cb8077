/*
 * Condenses a sidebar row into the path, names and state text that are shown or serialised. The
 * state text is worked out when the entity is made, so an entity does not follow later changes of
 * its row.
 */
#include "Intents/WorktreeEntity.h"

namespace corvanta {

std::string worktreeStateText(const WorktreeItem& item) {
    if (!item.session)
        return "no agent";
    // A finished session wins over its last activity: an agent that was blocked when it ended
    // reads "agent exited".
    if (item.session->status == SessionStatus::finished)
        return "agent exited";
    if (!item.session->activity)
        return "connected";
    switch (*item.session->activity) {
    case AgentActivity::working:
        return "working";
    case AgentActivity::idle:
        return "idle";
    case AgentActivity::done:
        return item.hasUnread ? "done, unread" : "done";
    case AgentActivity::blocked:
        return "waiting on input";
    }
    // An activity outside the cases above reads the same as an unknown one.
    return "connected";
}

WorktreeEntity WorktreeEntity::of(const WorktreeItem& item) {
    return {item.worktree.path, item.worktree.repositoryName, item.worktree.branch, worktreeStateText(item)};
}

Json toJson(const WorktreeEntity& entity) {
    return Json{{"id", entity.id},       {"repository", entity.repository}, {"branch", entity.branch},
                {"state", entity.state}, {"display", entity.title()},       {"subtitle", entity.subtitle()}};
}

} // namespace corvanta
