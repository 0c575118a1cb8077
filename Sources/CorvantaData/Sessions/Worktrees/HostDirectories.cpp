/*
 * Maintains, per repository, a list of the user's own folders in the state record and turns it
 * into sidebar rows and a published text file. addHostDirectory and forgetHostDirectory edit the
 * stored list, and hostItems reads it from the metadata it is given. Facts from git are gathered
 * for the selected folder alone and kept in the shared cache, from which the other rows are
 * filled. hostItems uses `hostFacts` without a check, so it must be set.
 */
#include "CorvantaData/Sessions/Worktrees/HostDirectories.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/FileIO.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace corvanta {

namespace {

WorktreeItem hostRow(const Repository& repository, const std::string& path, const HostFacts& facts) {
    WorktreeItem item;
    item.worktree = Worktree{repository.name, repository.path, facts.branch, path, true};
    item.isDirty = facts.isDirty;
    item.aheadOfUpstream = facts.aheadOfUpstream;
    return item;
}

bool somethingAt(const std::string& path) {
    std::error_code error;
    // symlink_status looks at the entry itself, so a dangling link still counts as something. With
    // the error code nothing is thrown, and a path that cannot be examined counts as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

void HostDirectories::addHostDirectory(const std::string& path, const Repository& repository) const {
    // The folder was chosen a moment ago, in a place agents may write: one swapped for a link since, or
    // gone, is not listed, so the host account's shells and editors never follow a planted link.
    struct stat info {};
    // lstat does not follow a link in the last part of the path, which is what lets the next check
    // see one.
    if (lstat(path.c_str(), &info) != 0)
        throw SessionServiceError(path + " cannot be listed: it no longer exists.");
    if (S_ISLNK(info.st_mode))
        throw SessionServiceError(path +
                                  " cannot be listed: it is a symbolic link; choose the folder itself.");
    if (!S_ISDIR(info.st_mode))
        throw SessionServiceError(path + " cannot be listed: it is not a directory.");
    auto metadata = store.load();
    auto found = metadata.hostDirectories.find(repository.path);
    // A folder already listed costs no write to the record.
    if (found != metadata.hostDirectories.end() &&
        std::find(found->second.begin(), found->second.end(), path) != found->second.end())
        return;
    store.update([&](AppMetadata& record) {
        auto& list = record.hostDirectories[repository.path];
        // Looked up again because the record may have changed between the load above and this
        // update.
        if (std::find(list.begin(), list.end(), path) == list.end())
            list.push_back(path);
        // Sorting here fixes the order in which hostItems shows the rows.
        std::sort(list.begin(), list.end());
    });
}

void HostDirectories::forgetHostDirectory(const std::string& path, const std::string& repositoryPath) const {
    store.update([&](AppMetadata& record) {
        auto found = record.hostDirectories.find(repositoryPath);
        if (found == record.hostDirectories.end())
            return;
        std::erase(found->second, path);
        // The last folder takes the repository's entry with it, so no empty list stays behind.
        if (found->second.empty())
            record.hostDirectories.erase(found);
    });
}

std::string HostDirectories::hostDirectoriesText(std::vector<std::string> paths) {
    std::erase_if(paths,
                  [](const std::string& path) { return path.find_first_of("\n\r") != std::string::npos; });
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += paths[i];
    }
    // The paths "/b" and "/a" give "/a\n/b\n"; with no paths the text is a single line feed.
    return text + '\n';
}

void HostDirectories::publishHostDirectories(const std::vector<std::string>& paths) const {
    try {
        // Agents write the shared workspace: the folder is reached without following links.
        auto folder = SharedFolder::open(this->paths.sharedWorkspace, "corvanta");
        // The sandbox user reads the file, so it is not private.
        folder.write(fileio::nameOf(hostDirectoriesFile()), hostDirectoriesText(paths), 0640);
    } catch (const std::system_error&) {
        // Published again with the next rows; the sandbox side keeps the last list meanwhile.
    }
}

std::vector<WorktreeItem> HostDirectories::hostItems(const Repository& repository,
                                                     const AppMetadata& metadata) const {
    auto found = metadata.hostDirectories.find(repository.path);
    if (found == metadata.hostDirectories.end())
        return {};
    auto selected = selectedWorktreePath ? selectedWorktreePath() : std::nullopt;
    std::vector<WorktreeItem> rows;
    for (const auto& folder : found->second) {
        if (selected && *selected == folder) {
            // A selected folder that has gone gets default facts in the cache and no row.
            if (!somethingAt(folder)) {
                hostFacts->store(folder, HostFacts{});
                continue;
            }
            HostFacts facts;
            facts.exists = true;
            // A folder for which git names no branch is still listed, with an empty one.
            facts.branch = git.currentBranch(folder).value_or("");
            facts.isDirty = git.isDirty(folder);
            facts.aheadOfUpstream = git.aheadOfUpstream(folder);
            hostFacts->store(folder, facts);
            rows.push_back(hostRow(repository, folder, facts));
            continue;
        }
        auto cached = hostFacts->facts(folder);
        // A folder last found missing stays hidden until it is selected again and found there.
        if (cached && !cached->exists)
            continue;
        // A folder not examined yet is taken to exist and shown with no branch, as clean and
        // without an ahead count, until its selection brings real facts.
        rows.push_back(
            hostRow(repository, folder, cached.value_or(HostFacts{true, "", false, std::nullopt})));
    }
    return rows;
}

} // namespace corvanta
