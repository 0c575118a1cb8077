/*
 * Answers worktree lookups from the groups held since construction. Listing, resolving and
 * searching all start from all(), so its placeholder filter covers the three, while item() walks
 * the groups directly.
 */
#include "Intents/WorktreeQuery.h"

#include "Intents/EntityLists.h"
#include "Intents/SidebarGroups.h"

namespace corvanta {

// The sidebar is read once, here; seeing a later state of it takes a new query.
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
    return entityLists::withIdentifiers(all(), identifiers);
}

std::vector<WorktreeEntity> WorktreeQuery::entitiesMatching(std::string_view text) const {
    return entityLists::matching(all(), text, &WorktreeEntity::branch, &WorktreeEntity::repository);
}

// Returns the row by value, so the result stays usable after the query is gone.
std::optional<WorktreeItem> WorktreeQuery::item(std::string_view path) const {
    for (const auto& group : groups_)
        for (const auto& item : group.items)
            if (item.worktree.path == path)
                return item;
    return std::nullopt;
}

} // namespace corvanta
