/*
 * Builds the entity from a sidebar group and writes it as JSON, the repository's path serving as
 * identifier.
 */
#include "Intents/RepositoryEntity.h"

namespace corvanta {

RepositoryEntity RepositoryEntity::of(const RepositoryGroup& group) {
    return {group.repository.path, group.repository.name};
}

Json toJson(const RepositoryEntity& entity) {
    return Json{{"id", entity.id}, {"name", entity.name}, {"display", entity.title()}};
}

} // namespace corvanta
