#include "CorvantaData/Sessions/Overview/WorktreeItems.h"

#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

std::optional<AgentKind> WorktreeItems::agentKind(std::string_view sessionName) {
    for (auto kind : allAgentKinds)
        if (sessionName.ends_with("--" + std::string(rawValue(kind))))
            return kind;
    return std::nullopt;
}

std::optional<AgentSession> WorktreeItems::liveSession(const Worktree& worktree,
                                                       const SidebarReading& reading) {
    const auto& recorded = reading.metadata.sessionsByWorktree;
    auto entry = recorded.find(worktree.path);
    for (const auto& pane : reading.panes) {
        if (!SessionName::isCorvanta(pane.sessionName))
            continue;
        bool named = entry != recorded.end() && entry->second == pane.sessionName;
        if (!named && pane.currentPath != worktree.path)
            continue;
        AgentSession session;
        session.name = pane.sessionName;
        session.agent = agentKind(pane.sessionName);
        session.status = pane.isFinished ? SessionStatus::finished : SessionStatus::running;
        session.paneID = pane.paneID;
        session.activity = pane.activity;
        auto version = reading.metadata.agentVersions.find(pane.sessionName);
        if (version != reading.metadata.agentVersions.end())
            session.version = version->second;
        return session;
    }
    return std::nullopt;
}

BranchFacts WorktreeItems::detachedFacts(const Worktree& worktree,
                                         const std::optional<std::string>& baseRef) const {
    BranchFacts facts;
    pool->run(4, [&](std::size_t read) {
        switch (read) {
        case 0:
            if (baseRef)
                if (auto counts = git.aheadBehind(worktree.path, *baseRef)) {
                    facts.ahead = counts->ahead;
                    facts.behind = counts->behind;
                }
            break;
        case 1:
            facts.committedAt = git.lastCommitDate(worktree.path);
            break;
        case 2:
            facts.aheadOfUpstream = git.aheadOfUpstream(worktree.path);
            break;
        default:
            facts.behindUpstream = git.behindUpstream(worktree.path);
        }
    });
    return facts;
}

WorktreeItem WorktreeItems::item(const Worktree& worktree, const std::optional<std::string>& baseRef,
                                 const std::optional<BranchFacts>& facts,
                                 const SidebarReading& reading) const {
    WorktreeItem row;
    row.worktree = worktree;
    row.session = liveSession(worktree, reading);
    if (pastSessions)
        row.pastSessions = pastSessions(worktree, row.session);

    auto latest = Date::distantPast();
    if (row.session) {
        auto found = reading.activity.find(row.session->name);
        if (found != reading.activity.end())
            latest = found->second;
    }
    if (!row.pastSessions.empty())
        latest =
            std::max(latest, Date::fromSeconds(static_cast<double>(row.pastSessions.front().modifiedAt)));

    const auto& metadata = reading.metadata;
    auto acknowledged = startedAt;
    if (auto seen = metadata.seenAt.find(worktree.path); seen != metadata.seenAt.end())
        acknowledged = seen->second;
    else if (row.session)
        if (auto last = metadata.lastSeen.find(row.session->name); last != metadata.lastSeen.end())
            acknowledged = last->second;

    bool marked = std::find(metadata.unreadMarks.begin(), metadata.unreadMarks.end(), worktree.path) !=
                  metadata.unreadMarks.end();
    auto selected = selectedWorktreePath ? selectedWorktreePath() : std::nullopt;
    if (selected && *selected == worktree.path) {
        // The user is looking at it: new activity is seen now, only an explicit mark stays.
        if (latest > acknowledged)
            store.update([&](AppMetadata& record) { record.seenAt[worktree.path] = Date::now(); });
        row.hasUnread = marked;
    } else {
        row.hasUnread = marked || latest > acknowledged;
    }

    auto [dirty, readFacts] = pool->both([&] { return git.isDirty(worktree.path); },
                                         [&] { return facts ? *facts : detachedFacts(worktree, baseRef); });
    row.isDirty = dirty;
    row.aheadOfDefault = readFacts.ahead;
    row.behindDefault = readFacts.behind;
    row.aheadOfUpstream = readFacts.aheadOfUpstream;
    row.behindUpstream = readFacts.behindUpstream;
    row.lastActivityAt =
        std::max(static_cast<std::int64_t>(std::trunc(latest.secondsSince1970)), readFacts.committedAt);
    return row;
}

} // namespace corvanta
