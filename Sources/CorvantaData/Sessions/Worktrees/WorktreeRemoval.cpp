#include "CorvantaData/Sessions/Worktrees/WorktreeRemoval.h"

#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <filesystem>

namespace corvanta {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const std::string& command, const std::string& message) {
    throw CommandError(command, ProcessResult{1, "", message, false});
}

Repository repositoryOf(const Worktree& worktree) {
    return Repository{worktree.repositoryName, worktree.repositoryPath};
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

} // namespace

std::string WorktreeRemoval::sessionName(const WorktreeItem& item) {
    if (item.session)
        return item.session->name;
    return SessionName::make(item.worktree.repositoryName, item.worktree.branch, AgentKind::claudeCode);
}

std::string WorktreeRemoval::friendlyLink(const Worktree& worktree) const {
    auto branch = worktree.branch;
    std::ranges::replace(branch, '/', '-');
    return paths.friendlyWorktreesDirectory() + "/" + worktree.repositoryName + "/" + branch;
}

std::vector<std::string> WorktreeRemoval::removalRoots() const {
    static const InMemoryUserDefaults none;
    const auto& settings = defaults ? *defaults : none;
    return {paths.sharedWorkspace, paths.repositoriesDirectory(settings), paths.worktreesDirectory(settings)};
}

std::vector<std::string> WorktreeRemoval::homes() const {
    return {homeDirectory, paths.sandboxHome};
}

void WorktreeRemoval::forgetBackup(const Worktree& worktree) const {
    ConversationBackup(paths).forget(worktree);
}

void WorktreeRemoval::deleteWorktree(const WorktreeItem& item) const {
    const auto& worktree = item.worktree;
    // Refused before anything goes, the main checkout's backup included.
    if (worktree.path == worktree.repositoryPath)
        refuse("delete " + worktree.path, "The main checkout cannot be deleted");
    forgetBackup(worktree);
    auto name = sessionName(item);
    rememberResumeID(name, worktree.path);
    killSession(name);
    try {
        git.removeWorktree(repositoryOf(worktree), worktree.path, worktree.branch);
    } catch (...) {
        removeAsSandboxUser(worktree.path);
        git.forgetWorktree(repositoryOf(worktree), worktree.branch);
    }
    removeFriendlySymlink(worktree);
    git.removeUnusedForkRemotes(worktree.repositoryPath);
}

std::optional<CleanupRefusal> WorktreeRemoval::cleanUpMergedWorktree(const WorktreeItem& item,
                                                                     const std::string& baseRef) const {
    const auto& worktree = item.worktree;
    if (git.isDirty(worktree.path))
        return CleanupRefusal::dirty;
    if (!git.isMerged(worktree.path, worktree.branch, baseRef))
        return CleanupRefusal::unmerged;
    auto name = sessionName(item);
    rememberResumeID(name, worktree.path);
    killSession(name);
    git.removeMergedWorktree(repositoryOf(worktree), worktree.path, worktree.branch);
    removeFriendlySymlink(worktree);
    forgetBackup(worktree);
    git.removeUnusedForkRemotes(worktree.repositoryPath);
    return std::nullopt;
}

void WorktreeRemoval::deleteRepository(const Repository& repository) const {
    auto command = "delete " + repository.path;
    if (auto refusal = SandboxRemoval::folderRefusal(repository.path, removalRoots(), homes()))
        refuse(command, "Not deleted: " + *refusal);
    auto groups = overview();
    auto group = std::ranges::find_if(groups, [&](const RepositoryGroup& candidate) {
        return candidate.repository.path == repository.path;
    });
    if (group == groups.end())
        refuse(command, "Not deleted: the repository is no longer listed");
    if (auto blocker = group->deletionBlocker())
        refuse(command, "Not deleted: " + *blocker);

    RepositoryMirror::remove(git.mirrors, repository.path);
    std::error_code error;
    fs::remove_all(repository.path, error);
    if (error || exists(repository.path))
        removeAsSandboxUser(repository.path);

    static const InMemoryUserDefaults none;
    auto worktrees = paths.worktreesDirectory(defaults ? *defaults : none) + "/" + repository.name;
    std::error_code ignored;
    if (!SandboxRemoval::folderRefusal(worktrees, removalRoots(), homes()))
        fs::remove_all(worktrees, ignored);

    std::error_code listing;
    for (fs::directory_iterator it(homeDirectory, listing), end; !listing && it != end;
         it.increment(listing)) {
        auto name = it->path().filename().string();
        if (std::ranges::find(SandboxRemoval::guardedFolders(), name) !=
            SandboxRemoval::guardedFolders().end())
            continue;
        std::error_code linkError;
        auto destination = fs::read_symlink(it->path(), linkError);
        if (!linkError && destination.string() == repository.path)
            fs::remove(it->path(), linkError);
    }
}

void WorktreeRemoval::removeAsSandboxUser(const std::string& path) const {
    auto command = "rm -rf " + path;
    if (auto refusal = SandboxRemoval::folderRefusal(path, removalRoots(), homes()))
        refuse(command, "Not deleted: " + *refusal);
    auto result = removal.run("rm -rf", path);
    if (!result.succeeded() || exists(path))
        throw CommandError(command, result);
}

void WorktreeRemoval::removeFriendlySymlink(const Worktree& worktree) const {
    auto link = friendlyLink(worktree);
    // The folders on the way belong to the shared workspace: a link among them must not carry the
    // removal elsewhere.
    auto resolvedRoot = SandboxRemoval::resolvedParent(paths.friendlyWorktreesDirectory() + "/x");
    auto root = fileio::parentOf(resolvedRoot);
    if (!SandboxRemoval::isStrictlyBelow(SandboxRemoval::resolvedParent(link), root))
        return;
    std::error_code ignored;
    fs::remove(link, ignored);
}

} // namespace corvanta
