#include "CorvantaData/Sessions/Overview/RepositoryActivity.h"

#include <algorithm>

namespace corvanta {

bool hasActiveWork(const RepositoryGroup& group) {
    return std::any_of(group.items.begin(), group.items.end(),
                       [](const WorktreeItem& item) { return item.isActive(); });
}

std::int64_t repositoryActivity(const RepositoryGroup& group) {
    std::int64_t latest = 0;
    for (std::size_t i = 0; i < group.items.size(); ++i) {
        if (i == 0 && !group.items[i].session)
            continue;
        latest = std::max(latest, group.items[i].lastActivityAt);
    }
    return latest;
}

} // namespace corvanta
