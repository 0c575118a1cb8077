/*
 * Keeps a flat list of open shell tabs for all worktrees, plus a map from worktree path to the
 * selected tab's id. open, select, close and keep change the two together, so that each map entry
 * names an open tab of its worktree. A worktree without tabs has no entry.
 */
#include "CorvantaDomain/Terminal/ShellTabs.h"

#include <algorithm>

namespace corvanta {

std::string ShellTabs::Shell::title() const {
    return "Shell " + std::to_string(number);
}

std::vector<ShellTabs::Shell> ShellTabs::shells(std::string_view worktreePath) const {
    std::vector<Shell> result;
    for (auto& shell : all_)
        if (shell.worktreePath == worktreePath)
            result.push_back(shell);
    return result;
}

std::optional<std::int64_t> ShellTabs::selected(std::string_view worktreePath) const {
    auto found = selection_.find(worktreePath);
    if (found == selection_.end())
        return std::nullopt;
    return found->second;
}

std::int64_t ShellTabs::open(const std::string& worktreePath) {
    std::set<std::int64_t> taken;
    for (auto& shell : all_)
        if (shell.worktreePath == worktreePath)
            taken.insert(shell.number);
    // Starts at 1 and takes the first gap: with Shell 1 and Shell 3 open the new tab is Shell 2.
    std::int64_t number = 1;
    while (taken.contains(number))
        ++number;
    // The counter only rises, so an id held after its tab closed can't point to a newer tab.
    auto id = nextIdentifier_++;
    all_.push_back({id, worktreePath, number});
    selection_[worktreePath] = id;
    return id;
}

void ShellTabs::select(std::int64_t id) {
    auto found = std::find_if(all_.begin(), all_.end(), [id](const Shell& shell) { return shell.id == id; });
    if (found != all_.end())
        selection_[found->worktreePath] = id;
}

void ShellTabs::close(std::int64_t id) {
    auto found = std::find_if(all_.begin(), all_.end(), [id](const Shell& shell) { return shell.id == id; });
    if (found == all_.end())
        return;
    // Copied because the erase below invalidates `found`.
    auto worktreePath = found->worktreePath;
    // Taken before the erase, since the closed tab's place among its siblings decides which one is
    // selected next.
    auto siblings = shells(worktreePath);
    std::erase_if(all_, [id](const Shell& shell) { return shell.id == id; });

    auto selection = selection_.find(worktreePath);
    // Closing a tab that isn't selected leaves the selection alone.
    if (selection == selection_.end() || selection->second != id)
        return;
    auto index = static_cast<std::size_t>(
        std::find_if(siblings.begin(), siblings.end(), [id](const Shell& shell) { return shell.id == id; }) -
        siblings.begin());
    // With tabs 4, 5 and 6, closing 5 selects 6 and closing 6 selects 5; closing the only tab
    // removes the entry.
    if (index + 1 < siblings.size())
        selection->second = siblings[index + 1].id;
    else if (index > 0)
        selection->second = siblings[index - 1].id;
    else
        selection_.erase(selection);
}

void ShellTabs::keep(const std::set<std::string>& worktreePaths) {
    std::erase_if(all_, [&](const Shell& shell) { return !worktreePaths.contains(shell.worktreePath); });
    // Must use the same test as the line above, or a selection could outlive its tabs.
    std::erase_if(selection_, [&](const auto& entry) { return !worktreePaths.contains(entry.first); });
}

} // namespace corvanta
