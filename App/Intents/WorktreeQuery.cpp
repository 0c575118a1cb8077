#include "Intents/WorktreeQuery.h"

#include "CorvantaDomain/Kit/CaseFolding.h"
#include "Intents/SidebarGroups.h"

#include <algorithm>

namespace corvanta {

WorktreeQuery::WorktreeQuery() : groups_(sidebarGroups()) {}

std::vector<WorktreeEntity> WorktreeQuery::all() const {
    std::vector<WorktreeEntity> entities;
    for (const auto& group : groups_)
        for (const auto& item : group.items)
            if (!item.isPlaceholder())
                entities.push_back(WorktreeEntity::of(item));
    return entities;
}

std::vector<WorktreeEntity> WorktreeQuery::entities(const std::vector<std::string>& identifiers) const {
    std::vector<WorktreeEntity> found;
    for (auto& entity : all())
        if (std::find(identifiers.begin(), identifiers.end(), entity.id) != identifiers.end())
            found.push_back(std::move(entity));
    return found;
}

std::vector<WorktreeEntity> WorktreeQuery::entitiesMatching(std::string_view text) const {
    std::vector<WorktreeEntity> found;
    if (text.empty())
        return found;
    for (auto& entity : all())
        if (unicode::containsIgnoringCase(entity.branch, text) ||
            unicode::containsIgnoringCase(entity.repository, text))
            found.push_back(std::move(entity));
    return found;
}

std::optional<WorktreeItem> WorktreeQuery::item(std::string_view path) const {
    for (const auto& group : groups_)
        for (const auto& item : group.items)
            if (item.worktree.path == path)
                return item;
    return std::nullopt;
}

} // namespace corvanta
