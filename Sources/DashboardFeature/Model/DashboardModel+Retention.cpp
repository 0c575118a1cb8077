#include "DashboardFeature/Model/DashboardModel.h"

#include <algorithm>
#include <filesystem>

namespace corvanta {

namespace {

// Whether anything is at the path, a link followed. Agents may remove or replace the folder at any
// moment: a failure to look counts as nothing there, never as an error.
bool existsOnDisk(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

const RepositoryGroup* groupAt(const std::vector<RepositoryGroup>& groups, const std::string& path) {
    auto found = std::find_if(groups.begin(), groups.end(),
                              [&](const RepositoryGroup& group) { return group.repository.path == path; });
    return found == groups.end() ? nullptr : &*found;
}

std::vector<WorktreeItem> mergedRows(const RepositoryGroup& old, const RepositoryGroup& fresh,
                                     const std::set<std::string>& failed) {
    std::set<std::string> freshPaths;
    for (const auto& item : fresh.items)
        freshPaths.insert(item.worktree.path);
    bool rowsAdded = false;
    std::set<std::string> oldPaths;
    for (const auto& item : old.items)
        oldPaths.insert(item.worktree.path);
    for (const auto& path : freshPaths)
        if (!oldPaths.contains(path))
            rowsAdded = true;

    auto rows = fresh.items;
    for (std::size_t position = 0; position < old.items.size(); ++position) {
        const auto& row = old.items[position];
        const auto& path = row.worktree.path;
        if (freshPaths.contains(path))
            continue;
        bool kept = row.isPlaceholder() ? (!rowsAdded || failed.contains(path)) : existsOnDisk(path);
        if (!kept)
            continue;
        // In increasing old position, so kept rows regain their old order among their neighbours.
        auto at = std::min(position, rows.size());
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), row);
    }
    return rows;
}

} // namespace

std::vector<RepositoryGroup> DashboardModel::retainingLostRows(const std::vector<RepositoryGroup>& old,
                                                               const std::vector<RepositoryGroup>& fresh,
                                                               const std::set<std::string>& failed) {
    std::vector<RepositoryGroup> merged;
    merged.reserve(std::max(old.size(), fresh.size()));
    std::set<std::string> freshRepositories;
    for (const auto& group : fresh) {
        freshRepositories.insert(group.repository.path);
        const auto* before = groupAt(old, group.repository.path);
        if (!before) {
            merged.push_back(group);
            continue;
        }
        RepositoryGroup result{group.repository, mergedRows(*before, group, failed), group.defaultBranch};
        merged.push_back(std::move(result));
    }
    for (const auto& group : old)
        if (!freshRepositories.contains(group.repository.path) && existsOnDisk(group.repository.path))
            merged.push_back(group);
    return merged;
}

} // namespace corvanta
