#pragma once

// The plain shell tabs the user opens per worktree in the main window's utility column. Ids are never
// reused within one value; numbers are the least free ones of their worktree.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class ShellTabs {
public:
    struct Shell {
        std::int64_t id = 0;
        std::string worktreePath;
        std::int64_t number = 0; // unique among the open tabs of the same worktree

        std::string title() const; // "Shell 2"

        bool operator==(const Shell&) const = default;
    };

    // Every open tab of every worktree, in opening order.
    const std::vector<Shell>& all() const { return all_; }
    bool isEmpty() const { return all_.empty(); }

    std::vector<Shell> shells(std::string_view worktreePath) const;
    std::optional<std::int64_t> selected(std::string_view worktreePath) const;

    // Opens a tab in the worktree, selects it and returns its id.
    std::int64_t open(const std::string& worktreePath);
    // Ids that name no open tab change nothing.
    void select(std::int64_t id);
    // The selection moves to the next tab of the worktree, else to the one before.
    void close(std::int64_t id);
    // Closes every tab of a worktree not in the set.
    void keep(const std::set<std::string>& worktreePaths);

    bool operator==(const ShellTabs&) const = default;

private:
    std::vector<Shell> all_;
    std::int64_t nextIdentifier_ = 1;
    std::map<std::string, std::int64_t, std::less<>> selection_;
};

} // namespace corvanta
