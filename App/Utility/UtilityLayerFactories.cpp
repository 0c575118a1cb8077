/*
 * Works out which worktree the review and pull-request layers are about, and gathers the
 * repository facts the latter needs.
 */
#include "Utility/UtilityLayerFactories.h"

namespace corvanta {

WorktreeItem reviewTarget(const WorktreeItem& item, const std::optional<std::string>& conversationPath,
                          const std::vector<RepositoryGroup>& groups) {
    // Only a row whose path is its repository path can be redirected: with a conversation in /r/a,
    // row /r gives the listed row /r/a, while row /r/b gives itself.
    if (item.worktree.path != item.worktree.repositoryPath || !conversationPath)
        return item;
    auto group = groupHolding(groups, item);
    if (!group)
        return item;
    for (const auto& row : group->items)
        if (row.worktree.path == *conversationPath)
            return row;
    return item;
}

PullRequestsTarget PullRequestsTarget::make(const WorktreeItem& selected, const WorktreeItem& target,
                                            const std::vector<RepositoryGroup>& groups) {
    PullRequestsTarget made;
    const auto& worktree = target.worktree;
    made.repository =
        Repository{worktree.repositoryName,
                   worktree.isHostDirectory ? worktree.path : worktree.repositoryPath, std::nullopt};
    // Looked up by the selected row, not the target; without a group, items and defaultBranch stay
    // empty.
    if (auto group = groupHolding(groups, selected)) {
        made.items = group->items;
        made.defaultBranch = group->defaultBranch;
    }
    made.branch = worktree.branch;
    made.worktreePath = worktree.path;
    made.isMainCheckout = worktree.path == worktree.repositoryPath;
    return made;
}

} // namespace corvanta
