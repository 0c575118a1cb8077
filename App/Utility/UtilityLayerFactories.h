#pragma once

#ifndef Q_MOC_RUN
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#endif

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace corvanta {

// What the pull-request layer of a worktree is made for.
struct PullRequestsTarget {
    // The review target's repository: its name, and as path its repository path (a host directory's
    // own path), with no GitHub name.
    Repository repository;
    // The rows of the selected row's repository group; none when it belongs to no listed group.
    std::vector<WorktreeItem> items;
    std::string branch;
    std::string worktreePath;
    std::optional<std::string> defaultBranch;
    bool isMainCheckout = false;

    bool operator==(const PullRequestsTarget&) const = default;

    static PullRequestsTarget make(const WorktreeItem& selected, const WorktreeItem& reviewTarget,
                                   const std::vector<RepositoryGroup>& groups);
};

// The worktree whose changes the review and pull-request layers show: the given row, except for a
// repository's own checkout while a conversation of another of its worktrees is shown, which shows
// that worktree when the dashboard lists it.
WorktreeItem reviewTarget(const WorktreeItem& item, const std::optional<std::string>& conversationPath,
                          const std::vector<RepositoryGroup>& groups);

// Makers of the utility pane's review, editor and pull-request layers. A missing maker gives an empty
// layer.
struct UtilityLayerFactories {
    std::function<QWidget*(const WorktreeItem& reviewTarget)> review;
    std::function<QWidget*(const WorktreeItem& selected)> editor;
    std::function<QWidget*(const PullRequestsTarget& target)> pullRequests;
    // Hands a kept pull-request layer the new facts of the same worktree; empty: the layer keeps its own.
    std::function<void(QWidget* layer, const PullRequestsTarget& target)> updatePullRequests;
};

} // namespace corvanta
