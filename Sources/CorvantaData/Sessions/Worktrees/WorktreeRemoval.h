#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Sessions/Worktrees/SandboxRemoval.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// Why a merged worktree was not cleaned up.
enum class CleanupRefusal { dirty, unmerged };

// Takes worktrees and repositories off the disk: a forced worktree delete, the clean-up of a merged
// worktree when nothing would be lost, and a repository's checkout with its worktree folder and the
// home folder's links to it. Removal runs as the host user first, walking to the path without
// following a link (one met refuses the removal), and as the sandbox user after, and only ever below
// the workspace's folders.
struct WorktreeRemoval {
    GitClient git;
    WorkspacePaths paths;
    std::shared_ptr<const UserDefaults> defaults; // the configured folders are read at every use
    SandboxRemoval removal;
    // The running account's home, whose links to a deleted repository go with it.
    std::string homeDirectory;
    // The session's close-out: its resume identifier, its terminal-server workspace.
    std::function<void(const std::string& sessionName, const std::string& worktreePath)> rememberResumeID;
    std::function<void(const std::string& sessionName)> killSession;
    // The overview of every repository, with panes read.
    std::function<std::vector<RepositoryGroup>()> overview;

    void deleteWorktree(const WorktreeItem& item) const;
    std::optional<CleanupRefusal> cleanUpMergedWorktree(const WorktreeItem& item,
                                                        const std::string& baseRef) const;
    void deleteRepository(const Repository& repository) const;
    // Throws CommandError naming "rm -rf" and the path when the path may not be deleted (nothing is
    // run then), when the removal fails, or when something is still there afterwards.
    void removeAsSandboxUser(const std::string& path) const;
    void removeFriendlySymlink(const Worktree& worktree) const;
    std::optional<std::string> trackedFile(const std::string& worktreePath, const std::string& path) const {
        return git.trackedFile(worktreePath, path);
    }

    // The item's session name, or the one a Claude Code session there would have.
    static std::string sessionName(const WorktreeItem& item);
    std::string friendlyLink(const Worktree& worktree) const;
    // The folders below which anything may be deleted, and the homes that never may be.
    std::vector<std::string> removalRoots() const;
    std::vector<std::string> homes() const;

private:
    void forgetBackup(const Worktree& worktree) const;
    // The folders a removal walks from, the first one a path lies below.
    std::vector<std::string> walkRoots() const;
    // Removes the tree as this account, and as the sandbox user when that fails; a link on the way
    // throws CommandError naming `command`, its message after `failure`.
    void removeTree(const std::string& command, const std::string& path, const std::string& failure) const;
    // Whether something is still at the path, as the walk sees it; a link on the way refuses.
    bool remains(const std::string& command, const std::string& path) const;
};

} // namespace corvanta
