#pragma once

#include "Intents/RepositoryEntity.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Lists, resolves and searches the sidebar's repositories, over the groups it is given (the
// sidebar's of the moment, by default). Entities are built fresh on every call.
class RepositoryQuery {
public:
    RepositoryQuery();
    explicit RepositoryQuery(std::vector<RepositoryGroup> groups) : groups_(std::move(groups)) {}

    std::vector<RepositoryEntity> suggestedEntities() const { return all(); }
    // In sidebar order; unknown identifiers dropped, repeated ones answered once.
    std::vector<RepositoryEntity> entities(const std::vector<std::string>& identifiers) const;
    // Names holding the text, ignoring case; the empty text matches nothing.
    std::vector<RepositoryEntity> entitiesMatching(std::string_view text) const;

private:
    std::vector<RepositoryEntity> all() const;

    std::vector<RepositoryGroup> groups_;
};

} // namespace corvanta
