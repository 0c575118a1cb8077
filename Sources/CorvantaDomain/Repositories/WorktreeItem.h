#pragma once

#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/AgentSession.h"
#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One sidebar row: a working directory with its agent session and where it stands against the
// remotes. An absent count was not read.
struct WorktreeItem {
    Worktree worktree{};
    std::optional<AgentSession> session{};
    std::vector<TranscriptSession> pastSessions{};
    bool isDirty = false; // uncommitted or untracked changes
    std::optional<std::int64_t> aheadOfUpstream{};
    std::optional<std::int64_t> aheadOfDefault{};
    std::optional<std::int64_t> behindDefault{};
    std::optional<std::int64_t> behindUpstream{};
    bool hasUnread = false;
    std::int64_t lastActivityAt = 0; // whole seconds since 1970

    const std::string& id() const { return worktree.path; }
    // The row of a launch that has no worktree yet.
    bool isPlaceholder() const { return worktree.isPlaceholder(); }

    // A running session, or a finished one whose checkout has changes.
    bool isActive() const;
    // Unread output the user should look at: no agent is still busy producing it.
    bool hasActionableUnread() const;

    WorktreeItem withSession(std::optional<AgentSession> newSession) const;
    WorktreeItem withoutSession() const { return withSession(std::nullopt); }
    WorktreeItem renamed(std::string branch) const;

    bool operator==(const WorktreeItem&) const = default;
};

} // namespace corvanta
