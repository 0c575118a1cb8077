/*
 * Copies worktree conversations to the backup, on request for one worktree or periodically for
 * those with running sessions. The periodic pass loads the last check times, skips worktrees
 * checked within the interval, hands the others to the backup and then records one shared moment
 * for them.
 */
#include "CorvantaData/Sessions/Conversations/ConversationBackups.h"

namespace corvanta {

bool ConversationBackups::storeNewest(const Worktree& worktree) const {
    auto sessions = past.sessionsInDirectories(worktree.path, std::nullopt);
    if (sessions.empty())
        return false;
    backup().store(sessions.front(), worktree);
    return true;
}

ConversationBackup ConversationBackups::backup() const {
    ConversationBackup backup(past.paths);
    backup.reportError = reportError;
    return backup;
}

void ConversationBackups::backUpConversation(const Worktree& worktree) const {
    storeNewest(worktree);
}

void ConversationBackups::backUpRunningConversations(const std::vector<RepositoryGroup>& groups) const {
    auto checkedAt = past.store.load().conversationBackupAt;
    auto moment = now();
    std::vector<std::string> checked;
    for (const auto& group : groups)
        for (const auto& item : group.items) {
            if (!item.session || item.session->status != SessionStatus::running)
                continue;
            auto last = checkedAt.find(item.worktree.path);
            // A worktree without a recorded check counts as checked in the distant past, so it is
            // due at once.
            auto lastCheck = last == checkedAt.end() ? Date::distantPast() : last->second;
            if (moment.secondsSince(lastCheck) < interval)
                continue;
            storeNewest(item.worktree);
            checked.push_back(item.worktree.path);
        }
    if (checked.empty())
        return;
    // A single update after the loop avoids one document write per worktree. The stamp was taken
    // before the copying began, so time spent copying does not push back the next check.
    past.store.update([&](AppMetadata& record) {
        for (const auto& path : checked)
            record.conversationBackupAt[path] = moment;
    });
}

} // namespace corvanta
