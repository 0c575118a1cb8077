/*
 * Answers each lookup by building the full list from the stored groups and, for identifiers or
 * text, handing it to the entityLists helpers to filter.
 */
#include "Intents/RepositoryQuery.h"

#include "Intents/EntityLists.h"
#include "Intents/SidebarGroups.h"

namespace corvanta {

// Reads the sidebar once, here: a query kept for longer goes on answering from these groups.
RepositoryQuery::RepositoryQuery() : groups_(sidebarGroups()) {}

std::vector<RepositoryEntity> RepositoryQuery::all() const {
    std::vector<RepositoryEntity> entities;
    entities.reserve(groups_.size());
    for (const auto& group : groups_)
        entities.push_back(RepositoryEntity::of(group));
    return entities;
}

std::vector<RepositoryEntity> RepositoryQuery::entities(const std::vector<std::string>& identifiers) const {
    return entityLists::withIdentifiers(all(), identifiers);
}

std::vector<RepositoryEntity> RepositoryQuery::entitiesMatching(std::string_view text) const {
    return entityLists::matching(all(), text, &RepositoryEntity::name);
}

} // namespace corvanta
