/*
 * Deletes one file from a worktree in three stages. The relative path is first split and checked
 * as text, then the folder holding the file is opened through a walk from the root, and last the
 * entry is examined and removed through that open folder. Every refusal leaves as a runtime_error
 * whose text is the reason, with system errors turned into their message.
 */
#include "ReviewFeature/Review/WorktreeFileRemoval.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaDomain/Kit/PathNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta {

namespace {

std::runtime_error failure(const std::string& reason) {
    return std::runtime_error(reason);
}

} // namespace

void removeWorktreeFile(const std::string& worktreePath, const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/')
        throw failure("The path leads outside the worktree.");
    std::vector<std::string> components;
    for (auto& component : pathNames(relativePath)) {
        if (component == "..")
            throw failure("The path leads outside the worktree.");
        if (component != ".")
            components.push_back(std::move(component));
    }
    // A path such as "." leaves no names, and the later back() needs at least one.
    if (components.empty())
        throw failure("The path leads outside the worktree.");

    // The worktree's own folders are walked without following a link too: agents write the workspace
    // the worktree lies in, and a link swapped in on its way must not send the removal elsewhere.
    const bool absolute = worktreePath.starts_with('/');
    const std::string root = absolute ? "/" : ".";
    // The walk starts at the root, so "/w/a" becomes "w/a" beneath "/".
    const std::string worktree = absolute ? worktreePath.substr(1) : worktreePath;
    auto walk = [&](const std::string& relative, const char* linkReason) {
        try {
            auto folder = SharedFolder::openExisting(root, relative);
            // This plain runtime_error passes the system_error handler below unchanged.
            if (!folder)
                throw failure(std::strerror(ENOENT));
            return std::move(*folder);
        } catch (const std::system_error& error) {
            if (error.code() == std::errc::not_a_directory)
                throw failure(linkReason);
            throw failure(error.code().message());
        }
    };
    // The folder is dropped; this walk only gives the worktree's own path its separate reason.
    walk(worktree,
         "The worktree's folder is reached through a link or a file; nothing is deleted through a link.");
    std::string relative = worktree;
    // Stops before the file's name: "src/a.txt" in "/w" opens "w/src", while "a.txt" opens "w"
    // itself.
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        relative += "/" + components[i];
    auto folder = walk(relative, "The path leads through a link or a file, not a folder of the worktree.");

    const auto& name = components.back();
    std::optional<struct stat> info;
    try {
        info = folder.status(name);
        if (!info)
            throw failure(std::strerror(ENOENT));
        if (S_ISDIR(info->st_mode))
            throw failure("It is a folder; only files are deleted here.");
        if (!S_ISREG(info->st_mode) && !S_ISLNK(info->st_mode))
            throw failure("It is not a regular file.");
        folder.removeEntry(name);
    } catch (const std::system_error& error) {
        throw failure(error.code().message());
    }
}

} // namespace corvanta
