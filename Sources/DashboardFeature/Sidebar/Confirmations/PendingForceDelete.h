#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Sessions/Worktrees/WorktreeRemoval.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <QString>
#include <optional>
#include <string>

namespace corvanta {

// The row whose delete confirmation is pending, and why the model refused to clean it up (none when
// the user asked for the deletion directly).
struct PendingForceDelete {
    std::string path;
    std::optional<CleanupRefusal> refusal;

    bool operator==(const PendingForceDelete&) const = default;
};

// What a deletion would lose, as the confirmation words it.
struct DeleteFacts {
    bool isDirty = false;
    std::optional<std::int64_t> aheadOfDefault;

    bool operator==(const DeleteFacts&) const = default;
};

// The facts of the row read again from git now, since the agent may have written after the last
// refresh; a fact git cannot read keeps the row's value. Blocking: run it off the main thread.
DeleteFacts readDeleteFacts(const GitClient& git, const WorktreeItem& item);

// The confirmation's title and sentence.
QString forceDeleteTitle(const std::string& branch);
QString forceDeleteMessage(const DeleteFacts& facts, std::optional<CleanupRefusal> refusal);

} // namespace corvanta
