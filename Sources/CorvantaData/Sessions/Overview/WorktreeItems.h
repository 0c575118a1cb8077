#pragma once

#include "CorvantaData/Git/BranchFacts.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Sessions/Overview/ReadPool.h"
#include "CorvantaData/Sessions/Overview/SidebarReading.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// One worktree as one sidebar row: its live session, past conversations, counts, unread state and
// latest activity. Git failures degrade single values; a row is always made.
struct WorktreeItems {
    using PastSessions = std::function<std::vector<TranscriptSession>(
        const Worktree&, const std::optional<AgentSession>& live)>;

    GitClient git;
    MetadataStore store;
    // The path of the row selected in the sidebar, if any.
    std::function<std::optional<std::string>()> selectedWorktreePath;
    // When the service started: activity from before it counts as seen for a worktree never looked at.
    Date startedAt;
    // The worktree's past conversations, newest first.
    PastSessions pastSessions;
    std::shared_ptr<ReadPool> pool;

    WorktreeItem item(const Worktree& worktree, const std::optional<std::string>& baseRef,
                      const std::optional<BranchFacts>& facts, const SidebarReading& reading) const;
    // The git reads for a worktree whose branch the repository's branch facts do not cover.
    BranchFacts detachedFacts(const Worktree& worktree, const std::optional<std::string>& baseRef) const;

    // The first of the system's panes that bears the worktree's recorded session or stands in its folder.
    static std::optional<AgentSession> liveSession(const Worktree& worktree, const SidebarReading& reading);
    // The agent whose word ends the session name after "--".
    static std::optional<AgentKind> agentKind(std::string_view sessionName);
};

} // namespace corvanta
