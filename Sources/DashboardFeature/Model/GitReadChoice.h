#pragma once

#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

// Which repositories a reading pass reads again from git, once the sidebar has been shown: the
// repositories touched by a file-system change, the forced ones, and those whose last git read has
// reached its minimum age; and the rows whose branch stacks a change under ".git" or a force makes due.
struct GitReadChoice {
    std::set<std::string> repositories;
    std::set<std::string> stacksDue; // worktree paths

    bool operator==(const GitReadChoice&) const = default;
};

struct GitReadFacts {
    const std::vector<RepositoryGroup>& groups;
    const std::set<std::string>& forced;
    const std::set<std::string>& changedKeys; // of the workspace watcher
    bool watching = false;
    bool onBattery = false;
    std::optional<std::string> selectedRepository;
    const std::map<std::string, Date>& gitReadAt;
    Date now;
};

// Seconds that must pass after a repository's last git read before a pass reads it again.
double minimumGitReadAge(bool selected, bool watching, bool onBattery);

GitReadChoice chooseGitReads(const GitReadFacts& facts);

} // namespace corvanta
