/*
 * Judges a sidebar row from its session, unread flag and local changes, and builds altered copies
 * of it.
 */
#include "CorvantaDomain/Repositories/WorktreeItem.h"

namespace corvanta {

bool WorktreeItem::isActive() const {
    // Changes alone don't make a row active: without a session it is inactive even when dirty.
    if (!session)
        return false;
    return session->status == SessionStatus::running || isDirty;
}

bool WorktreeItem::hasActionableUnread() const {
    if (!hasUnread)
        return false;
    if (!session || session->status == SessionStatus::finished)
        return true;
    // An unfinished session counts only once its agent is done or blocked.
    return session->activity == AgentActivity::done || session->activity == AgentActivity::blocked;
}

WorktreeItem WorktreeItem::withSession(std::optional<AgentSession> newSession) const {
    WorktreeItem copy = *this;
    copy.session = std::move(newSession);
    return copy;
}

// Only the branch changes; the path, and so the row's id, stays.
WorktreeItem WorktreeItem::renamed(std::string branch) const {
    WorktreeItem copy = *this;
    copy.worktree.branch = std::move(branch);
    return copy;
}

} // namespace corvanta
