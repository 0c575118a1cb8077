#include "CorvantaDomain/Repositories/RepositoryGroup.h"

namespace corvanta {

std::optional<RepositoryGroup> groupHolding(const std::vector<RepositoryGroup>& groups,
                                            const WorktreeItem& item) {
    for (const auto& group : groups)
        for (const auto& row : group.items)
            if (row.worktree.path == item.worktree.path)
                return group;
    // A row no group lists yet (a launch in progress) still belongs with its repository.
    for (const auto& group : groups)
        if (group.repository.path == item.worktree.repositoryPath)
            return group;
    return std::nullopt;
}

} // namespace corvanta
