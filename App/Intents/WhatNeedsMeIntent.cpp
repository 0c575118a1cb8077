/*
 * Filters the sidebar's rows down to those waiting for the user and words them as one sentence.
 * The list keeps the order of the groups and supplies both the count and the entries of that
 * sentence.
 */
#include "Intents/WhatNeedsMeIntent.h"

namespace corvanta {

bool WhatNeedsMeIntent::needsUser(const WorktreeItem& row) {
    const auto& session = row.session;
    if (session && session->activity == AgentActivity::blocked)
        return true;
    if (!row.hasUnread)
        return false;
    // An unread row without a session counts too; a working or idle agent does not, unless its
    // session is finished.
    return !session || session->status == SessionStatus::finished || session->activity == AgentActivity::done;
}

WhatNeedsMeIntent::Answer WhatNeedsMeIntent::perform(const std::vector<RepositoryGroup>& groups) {
    Answer answer;
    for (const auto& group : groups)
        for (const auto& row : group.items)
            if (needsUser(row))
                answer.worktrees.push_back(WorktreeEntity::of(row));
    if (answer.worktrees.empty()) {
        answer.dialog = nothing;
        return answer;
    }
    std::string entries;
    for (const auto& entity : answer.worktrees) {
        if (!entries.empty())
            entries += "; ";
        entries += entity.repository + " " + entity.branch + ", " + entity.state;
    }
    // Two rows can give "2 need you: app main, agent exited; api fix, waiting on input."
    answer.dialog = std::to_string(answer.worktrees.size()) + " need you: " + entries + ".";
    return answer;
}

} // namespace corvanta
