/*
 * Decides from a set of given facts which repositories to read again from git and which worktrees
 * need their stacks refreshed. Each group is tested against the changed keys, the forced set and
 * the age of its last read, and the two answers are gathered independently in one loop.
 */
#include "DashboardFeature/Model/GitReadChoice.h"

#include "CorvantaDomain/Repositories/RefreshCadence.h"

#include <string_view>

namespace corvanta {

namespace {

// Plain text prefixes, not path components: a key is a watched root and up to two components.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool anyStartsWith(const std::set<std::string>& keys, std::string_view prefix) {
    for (const auto& key : keys)
        if (startsWith(key, prefix))
            return true;
    return false;
}

bool touches(const RepositoryGroup& group, const std::set<std::string>& keys) {
    if (anyStartsWith(keys, group.repository.path))
        return true;
    for (const auto& item : group.items) {
        const auto& path = item.worktree.path;
        // Compared both ways, since a key may lie inside the worktree or above it: key "/w/a"
        // touches the worktree "/w/a/b/c".
        for (const auto& key : keys)
            if (startsWith(key, path) || startsWith(path, key))
                return true;
    }
    return false;
}

} // namespace

double minimumGitReadAge(bool selected, bool watching, bool onBattery) {
    double age = selected ? (watching ? 60 : 0) : (watching ? 300 : 30);
    return RefreshCadence::slowed(age, onBattery);
}

GitReadChoice chooseGitReads(const GitReadFacts& facts) {
    // Forced paths go in unconditionally, so they are chosen even when no group has that path.
    GitReadChoice choice{facts.forced, {}};
    for (const auto& group : facts.groups) {
        const auto& path = group.repository.path;
        bool selected = facts.selectedRepository == path;
        auto found = facts.gitReadAt.find(path);
        Date lastRead = found == facts.gitReadAt.end() ? Date::distantPast() : found->second;
        if (anyStartsWith(facts.changedKeys, path + "/.git") || facts.forced.contains(path))
            for (const auto& item : group.items)
                choice.stacksDue.insert(item.worktree.path);
        if (touches(group, facts.changedKeys) ||
            facts.now.secondsSince(lastRead) >= minimumGitReadAge(selected, facts.watching, facts.onBattery))
            choice.repositories.insert(path);
    }
    return choice;
}

} // namespace corvanta
