/*
 * Deletes worktrees and whole repositories, together with what hangs on them: sessions,
 * conversation backups, links and mirror records. Both worktree paths store the resume identifier,
 * end the session, remove the folder and then tidy up the link and the fork remotes. Repository
 * deletion makes its checks before the first removal, then uses `removeTree`, which tries as the
 * host user and falls back to the sandbox user. Refusals are thrown as CommandError, except for
 * the two reasons the merged clean-up returns as a value.
 */
#include "CorvantaData/Sessions/Worktrees/WorktreeRemoval.h"

#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <filesystem>

namespace corvanta {

namespace fs = std::filesystem;

namespace {

// No command has run: the message is wrapped in a made-up failed result, so that callers handle a
// refusal like a command that failed.
[[noreturn]] void refuse(const std::string& command, const std::string& message) {
    throw CommandError(command, ProcessResult{1, "", message, false});
}

Repository repositoryOf(const Worktree& worktree) {
    return Repository{worktree.repositoryName, worktree.repositoryPath};
}

} // namespace

std::string WorktreeRemoval::sessionName(const WorktreeItem& item) {
    if (item.session)
        return item.session->name;
    return SessionName::make(item.worktree.repositoryName, item.worktree.branch, AgentKind::claudeCode);
}

// For the branch "feature/login" of "app" the link ends in "app/feature-login", the same
// replacement `WorktreeCreation::worktreePath` makes.
std::string WorktreeRemoval::friendlyLink(const Worktree& worktree) const {
    auto branch = worktree.branch;
    std::ranges::replace(branch, '/', '-');
    return paths.friendlyWorktreesDirectory() + "/" + worktree.repositoryName + "/" + branch;
}

std::vector<std::string> WorktreeRemoval::removalRoots() const {
    // Stands in when no defaults were given, so that the paths are still asked with a settings
    // object that holds nothing.
    static const InMemoryUserDefaults none;
    const auto& settings = defaults ? *defaults : none;
    return {paths.sharedWorkspace, paths.repositoriesDirectory(settings), paths.worktreesDirectory(settings)};
}

std::vector<std::string> WorktreeRemoval::homes() const {
    return {homeDirectory, paths.sandboxHome};
}

std::vector<std::string> WorktreeRemoval::walkRoots() const {
    // The folders agents write come first, so that a configured folder inside one is walked too.
    auto roots = removalRoots();
    // The order becomes shared workspace, sandbox home, repositories, worktrees. The sandbox home
    // is a place to walk from only: it is not among `removalRoots`, so it does not widen what may
    // be deleted.
    roots.insert(roots.begin() + 1, paths.sandboxHome);
    return roots;
}

void WorktreeRemoval::removeTree(const std::string& command, const std::string& path,
                                 const std::string& failure) const {
    // Ends in one of three ways. Success, or no parent folder to open, returns; a link on the way
    // refuses, without a second try as the sandbox user; another system error falls through to
    // that second try, which judges the path again and also clears what a half-finished removal
    // left.
    try {
        if (auto parent = SharedFolder::openParent(walkRoots(), path))
            parent->removeTree(fileio::nameOf(path));
        return;
    } catch (const SharedFolder::LinkOnTheWay& error) {
        refuse(command, failure + error.what());
    } catch (const std::system_error&) {
        // What the sandbox account made, this one may not be allowed to remove: it is left to that one.
    }
    removeAsSandboxUser(path);
}

bool WorktreeRemoval::remains(const std::string& command, const std::string& path) const {
    try {
        auto parent = SharedFolder::openParent(walkRoots(), path);
        return parent && parent->status(fileio::nameOf(path));
    } catch (const SharedFolder::LinkOnTheWay& error) {
        refuse(command, std::string("Not deleted: ") + error.what());
    } catch (const std::system_error&) {
        // When the walk cannot tell, the answer is that something remains, so a removal is not
        // reported as done without proof.
        return true;
    }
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
    // The resume identifier is stored before the session is ended and its folder goes.
    rememberResumeID(name, worktree.path);
    killSession(name);
    // Whatever made git fail, the folder is then removed directly. `forgetWorktree` comes after
    // that removal, so if the removal throws too, git's record of the worktree is left alone, and
    // so are the link and the remotes.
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
    // Both questions come before the first change, so a refusal leaves the session, folder and
    // backup as they were.
    if (git.isDirty(worktree.path))
        return CleanupRefusal::dirty;
    if (!git.isMerged(worktree.path, worktree.branch, baseRef))
        return CleanupRefusal::unmerged;
    auto name = sessionName(item);
    rememberResumeID(name, worktree.path);
    killSession(name);
    // There is no fallback to the sandbox user here: an error passes to the caller. The backup is
    // forgotten after this call, unlike in `deleteWorktree`, so a failed removal keeps it.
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
    // Asked at the moment of deletion, so that the blocker reflects the present state and not what
    // the caller last saw.
    auto groups = overview();
    auto group = std::ranges::find_if(groups, [&](const RepositoryGroup& candidate) {
        return candidate.repository.path == repository.path;
    });
    if (group == groups.end())
        refuse(command, "Not deleted: the repository is no longer listed");
    if (auto blocker = group->deletionBlocker())
        refuse(command, "Not deleted: " + *blocker);

    // Deletion starts here and is not rolled back. If the checkout fails to go, its mirror record
    // is already gone; if the worktrees folder fails, the checkout is, which is why the second
    // message says so.
    RepositoryMirror::remove(git.mirrors, repository.path);
    removeTree(command, repository.path, "Not deleted: ");

    static const InMemoryUserDefaults none;
    auto worktrees = paths.worktreesDirectory(defaults ? *defaults : none) + "/" + repository.name;
    // A refused folder is skipped without an error. An empty repository name would give a path
    // ending in "/", which is refused, so the folder shared by all repositories is not removed.
    // The written form is enough because `removeTree` meets links itself.
    if (!SandboxRemoval::writtenRefusal(worktrees, removalRoots(), homes()))
        removeTree(command, worktrees, "The repository was deleted, but not its worktrees folder: ");

    // The repository is gone by now, so an error while listing the home ends the loop quietly
    // instead of failing the deletion.
    std::error_code listing;
    for (fs::directory_iterator it(homeDirectory, listing), end; !listing && it != end;
         it.increment(listing)) {
        auto name = it->path().filename().string();
        if (std::ranges::find(SandboxRemoval::guardedFolders(), name) !=
            SandboxRemoval::guardedFolders().end())
            continue;
        std::error_code linkError;
        // Reading fails for an entry that is no link, which leaves ordinary files and folders
        // alone. The target is compared as text, so a relative link to the repository stays.
        // `fs::remove` takes the link and not what it points to.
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
    // A successful exit is not enough: the path is looked at again, and if something is left the
    // error carries the result of the "rm" that claimed success.
    if (!result.succeeded() || remains(command, path))
        throw CommandError(command, result);
}

void WorktreeRemoval::removeFriendlySymlink(const Worktree& worktree) const {
    // The folders on the way belong to the shared workspace: they are walked without following a
    // link, and only the entry itself goes, never a folder.
    auto link = friendlyLink(worktree);
    // Errors are swallowed because the worktree itself is already gone, and a leftover link should
    // not turn that into a failure.
    try {
        if (auto folder = SharedFolder::openParent({paths.sharedWorkspace}, link))
            folder->removeEntry(fileio::nameOf(link));
    } catch (const std::exception&) {
    }
}

} // namespace corvanta
