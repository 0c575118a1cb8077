/*
 * Finds the repositories in a folder and lists, creates, inspects and removes their git worktrees.
 * Commands that add or remove a worktree run in the main repository's folder and throw when git
 * fails, so the record kept under `mirrors` changes only after git has succeeded. Names and paths
 * are validated before they are placed on a command line. Removal comes in a forced form and a
 * cautious one, and both take the worktree away before its branch.
 */
#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace corvanta {

namespace {

// A folder that cannot be opened gives an empty list, the same as an empty one. Names come in
// whatever order the file system returns them, so callers that need an order must sort.
std::vector<std::string> entryNames(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        return names;
    while (auto* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(listing);
    return names;
}

// Follows links, so a link whose target is gone counts as missing, as does a path that cannot be
// examined.
bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The NUL-terminated attributes of a -z listing, the empty ones between records dropped.
std::vector<std::string> fields(std::string_view output) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\0', start);
        if (end == std::string_view::npos)
            end = output.size();
        if (end > start)
            found.emplace_back(output.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// "/work/app/" gives "app"; "/" alone gives an empty string.
std::string lastComponent(const std::string& path) {
    auto trimmedPath = path;
    while (trimmedPath.size() > 1 && trimmedPath.ends_with('/'))
        trimmedPath.pop_back();
    auto slash = trimmedPath.rfind('/');
    return slash == std::string::npos ? trimmedPath : trimmedPath.substr(slash + 1);
}

} // namespace

std::vector<Repository> GitClient::repositories(const std::string& directory) {
    auto names = entryNames(directory);
    // Byte order of UTF-8 is the order of its scalars.
    std::sort(names.begin(), names.end());
    std::vector<Repository> found;
    for (const auto& name : names) {
        auto path = directory + "/" + name;
        // lstat examines the entry itself; stat would follow the link and never report one.
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            continue;
        // Either a ".git" folder or a ".git" file qualifies, so a linked worktree lying here is
        // listed too.
        if (exists(path + "/.git"))
            found.push_back(Repository{name, path, std::nullopt});
    }
    return found;
}

std::vector<Worktree> GitClient::worktrees(const Repository& repository) const {
    // With -z every attribute ends in a NUL and paths come unquoted: a line feed in a path stays in it.
    auto output = checked({"worktree", "list", "--porcelain", "-z"}, repository.path);
    std::vector<Worktree> found;
    std::optional<std::string> pendingPath;
    std::optional<std::string> pendingBranch;
    // Git lists the main worktree first. It gets number 0, which `emit` skips, so with three
    // records only numbers 1 and 2 are returned.
    int counter = -1;
    // A record's branch line follows its path line, so a record is complete only when the next one
    // starts. A detached worktree has no branch line and takes its folder's name instead.
    auto emit = [&] {
        if (!pendingPath || counter < 1)
            return;
        found.push_back(Worktree{repository.name, repository.path,
                                 pendingBranch.value_or(lastComponent(*pendingPath)), *pendingPath, false});
    };
    for (const auto& line : fields(output)) {
        if (line.starts_with("worktree ")) {
            emit();
            pendingPath = line.substr(9);
            pendingBranch.reset();
            ++counter;
        } else if (line.starts_with("branch refs/heads/")) {
            pendingBranch = line.substr(18);
        }
    }
    // The last record has no successor to trigger it.
    emit();
    return found;
}

void GitClient::createWorktree(const Repository& repository, const std::string& branch,
                               const std::string& path, const std::optional<std::string>& base) const {
    gitinput::requireBranchName(branch);
    gitinput::requirePath(path);
    std::string startPoint;
    if (base) {
        gitinput::requireBranchName(*base);
        // The full ref name keeps a tag of the same name from being picked instead.
        startPoint = "refs/heads/" + *base;
    } else {
        startPoint = defaultBaseRef(repository).value_or("HEAD");
        gitinput::requireRevision(startPoint);
    }
    // With --no-track, starting from a remote-tracking branch does not make it the new branch's
    // upstream.
    checked({"worktree", "add", "--no-track", "-b", branch, path, startPoint}, repository.path);
    RepositoryMirror::recordWorktree(mirrors, path, repository.path);
}

void GitClient::addDetachedWorktree(const Repository& repository, const std::string& path) const {
    gitinput::requirePath(path);
    checked({"worktree", "add", "--detach", path, "HEAD"}, repository.path);
    RepositoryMirror::recordWorktree(mirrors, path, repository.path);
}

void GitClient::forgetWorktree(const Repository& repository, const std::string& branch) const {
    // Pruning comes first because git refuses to delete a branch that a leftover worktree record
    // still claims.
    checked({"worktree", "prune"}, repository.path);
    // A detached worktree goes by its folder's name, which need not be a branch name at all; no
    // branch can carry such a name, so there is nothing to delete and nothing reaches git.
    if (!gitinput::isValidBranchName(branch))
        return;
    // A branch that is gone already, or still checked out elsewhere, does not fail the clean-up.
    git({"branch", "-D", branch}, repository.path);
}

void GitClient::removeWorktree(const Repository& repository, const std::string& worktreePath,
                               const std::string& branch) const {
    // When the folder is already gone, git's own record of it is cleared by the prune in
    // `forgetWorktree`. --force also discards uncommitted changes.
    if (exists(worktreePath)) {
        gitinput::requirePath(worktreePath);
        checked({"worktree", "remove", "--force", worktreePath}, repository.path);
    }
    RepositoryMirror::forgetWorktree(mirrors, worktreePath);
    forgetWorktree(repository, branch);
}

void GitClient::removeMergedWorktree(const Repository& repository, const std::string& worktreePath,
                                     const std::string& branch) const {
    gitinput::requireBranchName(branch);
    gitinput::requirePath(worktreePath);
    // Without --force git refuses a worktree with modified or untracked files, and -d refuses an
    // unmerged branch. Either refusal throws and stops the steps after it.
    checked({"worktree", "remove", worktreePath}, repository.path);
    RepositoryMirror::forgetWorktree(mirrors, worktreePath);
    checked({"worktree", "prune"}, repository.path);
    checked({"branch", "-d", branch}, repository.path);
}

bool GitClient::isWorktree(const std::string& worktreePath) const {
    // A missing folder is no worktree; git cannot even be started in it.
    struct stat info {};
    if (stat(worktreePath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    auto result = git({"rev-parse", "--is-inside-work-tree"}, worktreePath);
    // Inside a git folder the command succeeds but prints "false", so the exit status alone is not
    // enough.
    return result.succeeded() && trimmed(result.standardOutput) == "true";
}

// Reads the branch without starting git: "ref: refs/heads/feature/x" gives "feature/x". A detached
// HEAD holds a commit hash and gives nothing.
std::optional<std::string> GitClient::headFileBranch(const std::string& worktreePath) {
    auto head = gitfiles::readText(gitfiles::gitDirectory(worktreePath) + "/HEAD");
    if (!head)
        return std::nullopt;
    auto text = trimmed(*head);
    constexpr std::string_view mark = "ref: refs/heads/";
    if (!text.starts_with(mark))
        return std::nullopt;
    return text.substr(mark.size());
}

std::optional<std::string> GitClient::currentBranch(const std::string& worktreePath) const {
    if (auto branch = headFileBranch(worktreePath))
        return branch;
    // Git is asked only when the file gave no branch; on a detached HEAD this fails too, and the
    // result is empty.
    auto output = quiet({"symbolic-ref", "HEAD"}, worktreePath);
    if (!output)
        return std::nullopt;
    std::string ref;
    try {
        ref = gitanswer::refName(*output, "the branch HEAD names");
    } catch (const MalformedGitAnswer&) {
        return std::nullopt;
    }
    if (!ref.starts_with("refs/heads/"))
        return std::nullopt;
    return ref.substr(11);
}

} // namespace corvanta
