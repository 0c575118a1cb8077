#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Sessions/Worktrees/HostDirectories.h"
#include "CorvantaData/Sessions/Overview/WorktreeItems.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One repository read afresh as a sidebar group: its main checkout, its linked worktrees, the stray
// worktree folders found for it in the worktrees folder, and its host directories, in sidebar order.
struct RepositoryGroups {
    GitClient git;
    WorkspacePaths paths;
    std::shared_ptr<const UserDefaults> defaults; // the worktrees folder is read at every use
    WorktreeItems items;
    HostDirectories hosts;

    RepositoryGroup group(const Repository& repository, const SidebarReading& reading) const;
    Worktree mainCheckout(const Repository& repository, const std::optional<std::string>& baseRef) const;
    std::vector<Worktree> strayWorktrees(const Repository& repository) const;

    // The main checkout stays first; then running or dirty finished rows, then the latest activity.
    static std::vector<WorktreeItem> orderedRows(std::vector<WorktreeItem> rows);
};

} // namespace corvanta
