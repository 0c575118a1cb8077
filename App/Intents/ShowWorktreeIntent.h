#pragma once

#include "Intents/IntentContext.h"
#include "Intents/WorktreeEntity.h"

#include <optional>
#include <string>

namespace corvanta {

inline constexpr const char* worktreeNotInSidebar = "That worktree is not in the sidebar any more.";

// Selects a worktree's row and brings the window forward.
struct ShowWorktreeIntent {
    static constexpr const char* title = "Show Worktree";
    std::string worktree; // the worktree entity's identifier
    std::string activationToken;

    std::string perform(const IntentContext& context) const;
};

// Selects a worktree's row and shows its pull requests in the utility pane.
struct OpenPullRequestsIntent {
    static constexpr const char* title = "Open Pull Requests";
    std::string worktree;
    std::string activationToken;

    std::string perform(const IntentContext& context) const;
};

} // namespace corvanta
