#pragma once

#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "Intents/WorktreeEntity.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Lists, resolves and searches the sidebar's worktree rows, over the groups it is given (the
// sidebar's of the moment, by default). Launch placeholders are never listed, but `item` finds them.
class WorktreeQuery {
public:
    WorktreeQuery();
    explicit WorktreeQuery(std::vector<RepositoryGroup> groups) : groups_(std::move(groups)) {}

    std::vector<WorktreeEntity> suggestedEntities() const { return all(); }
    // In sidebar order; unknown identifiers dropped, repeated ones answered once.
    std::vector<WorktreeEntity> entities(const std::vector<std::string>& identifiers) const;
    // Branches or repository names holding the text, ignoring case; the empty text matches nothing.
    std::vector<WorktreeEntity> entitiesMatching(std::string_view text) const;

    std::vector<WorktreeEntity> all() const;
    // The first row at exactly this path, placeholders included.
    std::optional<WorktreeItem> item(std::string_view path) const;

private:
    std::vector<RepositoryGroup> groups_;
};

} // namespace corvanta
