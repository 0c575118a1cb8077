#include "DashboardFeature/Model/DashboardModel.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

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

// Whether the reading lists the same rows, by path and in order, as before: what most passes find.
bool samePaths(const std::vector<WorktreeItem>& old, const std::vector<WorktreeItem>& rows) {
    return std::equal(old.begin(), old.end(), rows.begin(), rows.end(),
                      [](const WorktreeItem& was, const WorktreeItem& is) {
                          return was.worktree.path == is.worktree.path;
                      });
}

std::vector<WorktreeItem> mergedRows(const RepositoryGroup& old, std::vector<WorktreeItem> rows,
                                     const std::set<std::string>& failed) {
    // No row lost and none added: nothing to put back, and no need to index the paths to learn that.
    if (samePaths(old.items, rows))
        return rows;
    // Views into the rows' own paths: both groups outlive the sets.
    std::set<std::string_view> freshPaths;
    for (const auto& item : rows)
        freshPaths.insert(item.worktree.path);
    std::set<std::string_view> oldPaths;
    for (const auto& item : old.items)
        oldPaths.insert(item.worktree.path);
    bool rowsAdded = false;
    for (const auto& path : freshPaths)
        if (!oldPaths.contains(path))
            rowsAdded = true;

    std::vector<const WorktreeItem*> lost;
    std::vector<std::size_t> positions;
    for (std::size_t position = 0; position < old.items.size(); ++position) {
        const auto& row = old.items[position];
        const auto& path = row.worktree.path;
        if (freshPaths.contains(path))
            continue;
        bool kept = row.isPlaceholder() ? (!rowsAdded || failed.contains(path)) : existsOnDisk(path);
        if (!kept)
            continue;
        lost.push_back(&row);
        positions.push_back(position);
    }
    // Inserted after the look-ups above: the views into `rows` must not move while they are used.
    for (std::size_t index = 0; index < lost.size(); ++index) {
        // In increasing old position, so kept rows regain their old order among their neighbours.
        auto at = std::min(positions[index], rows.size());
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), *lost[index]);
    }
    return rows;
}

} // namespace

std::vector<RepositoryGroup> DashboardModel::retainingLostRows(const std::vector<RepositoryGroup>& old,
                                                               std::vector<RepositoryGroup> fresh,
                                                               const std::set<std::string>& failed) {
    std::vector<RepositoryGroup> merged;
    merged.reserve(std::max(old.size(), fresh.size()));
    // Asked before the groups move on: a reading that lists the repositories as before lost none.
    const bool sameRepositories = std::equal(old.begin(), old.end(), fresh.begin(), fresh.end(),
                                             [](const RepositoryGroup& was, const RepositoryGroup& is) {
                                                 return was.repository.path == is.repository.path;
                                             });
    std::set<std::string> freshRepositories;
    for (auto& group : fresh) {
        if (!sameRepositories)
            freshRepositories.insert(group.repository.path);
        const auto* before = groupAt(old, group.repository.path);
        if (before)
            group.items = mergedRows(*before, std::move(group.items), failed);
        merged.push_back(std::move(group));
    }
    if (sameRepositories)
        return merged;
    for (const auto& group : old)
        if (!freshRepositories.contains(group.repository.path) && existsOnDisk(group.repository.path))
            merged.push_back(group);
    return merged;
}

} // namespace corvanta
