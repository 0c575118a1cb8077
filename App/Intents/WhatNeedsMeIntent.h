#pragma once

#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "Intents/WorktreeEntity.h"

#include <string>
#include <vector>

namespace corvanta {

// Which worktrees wait for the user: blocked agents, and unread rows whose agent has stopped.
// Never opens the application.
struct WhatNeedsMeIntent {
    static constexpr const char* title = "What Needs Me";

    struct Answer {
        std::vector<WorktreeEntity> worktrees;
        std::string dialog;
    };

    static bool needsUser(const WorktreeItem& row);
    static Answer perform(const std::vector<RepositoryGroup>& groups);
    // The answer when no instance runs, or before it has read its repositories.
    static constexpr const char* nothing = "Nothing needs you.";
};

} // namespace corvanta
