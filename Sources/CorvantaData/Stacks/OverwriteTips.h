#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corvanta {

// Per worktree and branch, the remote tip that a later push may overwrite: set when a signed rebase
// gave up the pushed branch as its base, used once as the push's explicit lease. In memory only; the
// lock is held for one lookup, insertion or removal.
class OverwriteTips {
public:
    std::optional<std::string> tip(const std::string& worktreePath, const std::string& branch) const;
    void remember(const std::string& worktreePath, const std::string& branch, const std::string& commit);
    void forget(const std::string& worktreePath, const std::string& branch);

    // The worktree path, "#" and the branch.
    static std::string key(const std::string& worktreePath, const std::string& branch);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> tips_;
};

} // namespace corvanta
