#pragma once

#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One repository as the sidebar shows it, with its rows; the main checkout's row is the one whose
// path is the repository's path.
struct RepositoryGroup {
    Repository repository{};
    std::vector<WorktreeItem> items{};
    std::optional<std::string> defaultBranch{}; // origin's

    const std::string& id() const { return repository.path; }

    // Why the repository may not be deleted yet, in lower case for the caller's prefix; none when it may.
    std::optional<std::string> deletionBlocker() const;

    bool operator==(const RepositoryGroup&) const = default;
};

// The group listing the row, else the group of the row's repository, else none.
std::optional<RepositoryGroup> groupHolding(const std::vector<RepositoryGroup>& groups,
                                            const WorktreeItem& item);

} // namespace corvanta
