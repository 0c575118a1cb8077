#pragma once

#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "DashboardFeature/Sidebar/Menus/SidebarMenu.h"

#include <optional>
#include <vector>

class QWidget;

namespace corvanta {

class DashboardModel;

// The context menu of a host-directory row: fetch, check out and fast-forward the default branch,
// record where an unrecorded folder comes from, copy the folder's path or its pull request's URL, and
// stop listing the folder (nothing on disk).
struct HostDirectoryActions {
    WorktreeItem item;
    DashboardModel& model;
    // The pull request known for the row's branch, looked up when the menu is built.
    std::optional<PullRequestSummary> pullRequest;
    // Where the origin's confirmation opens.
    QWidget* dialogParent = nullptr;

    std::vector<SidebarMenuEntry> entries() const;
};

} // namespace corvanta
