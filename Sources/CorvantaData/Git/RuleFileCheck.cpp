#include "CorvantaData/Git/RuleFileCheck.h"

#include "CorvantaData/Git/GitFiles.h"
#include "CorvantaData/Git/RepositoryConfigCheck.h"

#include <filesystem>
#include <sys/stat.h>

namespace corvanta::rulefiles {

namespace {

constexpr const char* worktreeFiles[] = {".gitignore", ".gitattributes", ".mailmap"};
constexpr const char* gitDirectoryFiles[] = {"info/exclude", "info/attributes", "info/sparse-checkout"};

// The folder whose ".git" git finds first, going up from `directory` as git does.
std::optional<std::string> worktreeTop(const std::string& directory) {
    auto folder = std::filesystem::path(directory).lexically_normal();
    while (!folder.empty()) {
        auto path = folder.string();
        while (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        if (gitfiles::fileIdentity(path + "/.git", false).exists)
            return path;
        auto parent = folder.parent_path();
        if (parent == folder || folder == folder.root_path())
            break;
        folder = parent;
    }
    return std::nullopt;
}

std::string kindOf(std::uint32_t type) {
    switch (type) {
    case S_IFIFO:
        return "a named pipe";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFDIR:
        return "a folder";
    case S_IFSOCK:
        return "a socket";
    default:
        return "a device";
    }
}

std::optional<Blocking> blocking(const std::string& file) {
    // Not followed: what a link leads to can change between this look and git's read.
    auto identity = gitfiles::fileIdentity(file, false);
    if (!identity.exists || identity.isRegularFile())
        return std::nullopt;
    return Blocking{file, kindOf(identity.type)};
}

} // namespace

std::optional<Blocking> firstBlocking(const std::string& directory) {
    auto top = worktreeTop(directory);
    if (!top)
        return std::nullopt;
    for (const char* name : worktreeFiles)
        if (auto found = blocking(*top + "/" + name))
            return found;
    // A linked worktree has its sparse-checkout file in its own git directory, the rest in the common
    // one; both are looked at for all three.
    auto gitDirectory = gitfiles::gitDirectory(*top);
    auto common = gitfiles::commonDirectory(gitDirectory);
    for (const auto& folder : {gitDirectory, common}) {
        for (const char* name : gitDirectoryFiles)
            if (auto found = blocking(folder + "/" + name))
                return found;
        if (common == gitDirectory)
            break;
    }
    return std::nullopt;
}

void require(const std::string& directory) {
    auto found = firstBlocking(directory);
    if (!found)
        return;
    throw RepositoryConfigCheck::Refused("", found->file,
                                         "Refused to run git in " + directory + ": its rule file " +
                                             found->file + " is " + found->kind +
                                             ", not a regular file. Replace it with a regular file or "
                                             "remove it.");
}

} // namespace corvanta::rulefiles
