#include "DashboardFeature/Model/DashboardModel.h"

// Stand-ins of the dashboard's selection and session-choice operations, which are built beside this
// work; removed when those land.

namespace corvanta {

void DashboardModel::reveal(const WorktreeItem& item) {
    setSelection(item);
}

void DashboardModel::selectMainCheckout(const std::optional<Repository>& repository) {
    if (!repository)
        return;
    for (const auto& group : groups_)
        if (group.repository.path == repository->path) {
            if (!group.items.empty())
                reveal(group.items.front());
            return;
        }
}

void DashboardModel::rememberLaunch(const std::string&) {}

} // namespace corvanta
