#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <string>
#include <string_view>

namespace corvanta {

// A worktree row of the sidebar as the command line names it: by its path, shown as
// "repository: branch" with the row's state beneath.
struct WorktreeEntity {
    static constexpr std::string_view typeName = "Worktree";

    std::string id; // the worktree's path
    std::string repository;
    std::string branch;
    std::string state;

    static WorktreeEntity of(const WorktreeItem& item);
    std::string title() const { return repository + ": " + branch; }
    const std::string& subtitle() const { return state; }
    bool operator==(const WorktreeEntity&) const = default;
};

// What the row's agent is doing, in the words the command line shows.
std::string worktreeStateText(const WorktreeItem& item);

Json toJson(const WorktreeEntity& entity);

} // namespace corvanta
