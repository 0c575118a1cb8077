#include "Intents/RepositoryQuery.h"

#include "CorvantaDomain/Kit/CaseFolding.h"
#include "Intents/SidebarGroups.h"

#include <algorithm>

namespace corvanta {

RepositoryQuery::RepositoryQuery() : groups_(sidebarGroups()) {}

std::vector<RepositoryEntity> RepositoryQuery::all() const {
    std::vector<RepositoryEntity> entities;
    entities.reserve(groups_.size());
    for (const auto& group : groups_)
        entities.push_back(RepositoryEntity::of(group));
    return entities;
}

std::vector<RepositoryEntity> RepositoryQuery::entities(const std::vector<std::string>& identifiers) const {
    std::vector<RepositoryEntity> found;
    for (auto& entity : all())
        if (std::find(identifiers.begin(), identifiers.end(), entity.id) != identifiers.end())
            found.push_back(std::move(entity));
    return found;
}

std::vector<RepositoryEntity> RepositoryQuery::entitiesMatching(std::string_view text) const {
    std::vector<RepositoryEntity> found;
    if (text.empty())
        return found;
    for (auto& entity : all())
        if (unicode::containsIgnoringCase(entity.name, text))
            found.push_back(std::move(entity));
    return found;
}

} // namespace corvanta
