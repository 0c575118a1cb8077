#pragma once

#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "DashboardFeature/Sidebar/Confirmations/PendingForceDelete.h"
#include "DashboardFeature/Sidebar/Menus/SidebarMenu.h"

#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

class DashboardModel;

// The context menu of a worktree row (every row but a host directory's): refresh, copies, fetch,
// the main checkout's reset, the stack and branch-switch popovers, a new session on the row's branch,
// the unread mark, clean-up after merge and deletion, and attaching a worktree Corvanta did not create. Which
// entries show is decided when the menu is built, from the row and the model's groups; an entry is either
// shown and enabled or absent.
struct WorktreeActions {
    WorktreeItem item;
    DashboardModel& model;
    // The list's clean-up of the row, which asks about a forced delete when the model refuses.
    std::function<void()> onCleanUp;
    // The list's pending values: setting one opens the confirmation or popover on this row.
    std::function<void(PendingForceDelete)> setPendingForceDelete;
    std::function<void(WorktreeItem)> setPendingStack;
    std::function<void(WorktreeItem)> setPendingBranchSwitch;
    // The row's pull request, when one is known.
    std::optional<PullRequestSummary> pullRequest;
    // "Fetch and Reset": the list's reset, which asks first when the checkout holds work it would lose.
    std::function<void()> onFetchAndReset;
    // "Attach to …": the list's question before a worktree Corvanta did not create is taken as one of
    // the repository's own.
    std::function<void(Repository)> onAttach;

    bool isMainCheckout() const;
    bool isPlaceholder() const;
    std::vector<SidebarMenuEntry> entries() const;
};

} // namespace corvanta
