#include "CorvantaData/Agents/SharedFolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

// Each level holds a descriptor: deeper trees are left to whoever removes them otherwise.
constexpr int removalDepthLimit = 256;
// An agent may write into a folder while it is emptied: a few passes, then the folder stays.
constexpr int emptyingPasses = 3;

[[noreturn]] void failRemoval(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

[[noreturn]] void linkOnTheWay(const std::string& what) {
    throw SharedFolder::LinkOnTheWay(what + "; nothing is deleted through a link");
}

bool isLinkOrFile(int error) {
    return error == ELOOP || error == ENOTDIR;
}

// The names in the open folder, "." and ".." left out.
std::vector<std::string> namesIn(int folder, const std::string& path) {
    // The listing takes a descriptor of its own; it shares the position, so it starts from the top.
    int listing = ::dup(folder);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        int error = errno;
        if (listing >= 0)
            ::close(listing);
        failRemoval(error, path);
    }
    ::rewinddir(entries);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(entries)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    int error = errno;
    ::closedir(entries);
    if (error != 0)
        failRemoval(error, path);
    return names;
}

void removeFolder(int parent, const std::string& name, const std::string& path, int depth, bool inside);

// An entry inside the tree: anything but a folder goes by its name alone, which unlinks a link
// itself; a folder is emptied first.
void removeInside(int parent, const std::string& name, const std::string& path, int depth) {
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        failRemoval(errno, path);
    removeFolder(parent, name, path, depth + 1, true);
}

void removeFolder(int parent, const std::string& name, const std::string& path, int depth, bool inside) {
    if (depth > removalDepthLimit)
        failRemoval(ENAMETOOLONG,
                    path + " lies deeper than " + std::to_string(removalDepthLimit) + " folders");
    int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        int error = errno;
        if (isLinkOrFile(error) && !inside)
            linkOnTheWay(path + " is a link or not a folder");
        // Replaced by a link or a file since the look: that entry itself goes, never what it names.
        if (isLinkOrFile(error) && (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT))
            return;
        if (error == ENOENT)
            return;
        failRemoval(isLinkOrFile(error) ? errno : error, path);
    }
    // A folder of this account that it may not write (a read-only cache, say) is emptied all the same;
    // the descriptor is the folder itself, never what a link names.
    struct stat info {};
    if (::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder, (info.st_mode & 07777) | S_IRWXU);
    try {
        for (int pass = 0; pass < emptyingPasses; ++pass) {
            auto names = namesIn(folder, path);
            if (names.empty())
                break;
            for (const auto& entry : names)
                removeInside(folder, entry, path + "/" + entry, depth);
        }
    } catch (...) {
        ::close(folder);
        throw;
    }
    ::close(folder);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return;
    int error = errno;
    if (error == ENOTDIR && !inside)
        linkOnTheWay(path + " is a link or not a folder");
    if (error == ENOTDIR && (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT))
        return;
    failRemoval(error, path);
}

} // namespace

std::optional<SharedFolder> SharedFolder::openParent(const std::vector<std::string>& roots,
                                                     const std::string& path) {
    for (const auto& root : roots) {
        if (root.empty())
            continue;
        auto prefix = root == "/" ? root : root + "/";
        if (path.size() <= prefix.size() || !path.starts_with(prefix))
            continue;
        std::string_view relative = std::string_view(path).substr(prefix.size());
        auto slash = relative.rfind('/');
        auto folders = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
        try {
            return openExisting(root, folders);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::not_a_directory)
                throw;
            // The walk names the folder that is a link or a file.
            std::string what = error.what();
            auto cause = ": " + error.code().message();
            if (what.ends_with(cause))
                what.resize(what.size() - cause.size());
            linkOnTheWay(what);
        }
    }
    failRemoval(EINVAL, path + " lies outside the workspace's folders");
}

std::optional<struct stat> SharedFolder::status(std::string_view name) const {
    auto checked = entry(name);
    struct stat info {};
    if (::fstatat(descriptor_, checked.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return info;
    if (errno == ENOENT)
        return std::nullopt;
    failRemoval(errno, path_ + "/" + checked);
}

void SharedFolder::removeEntry(std::string_view name) const {
    auto checked = entry(name);
    if (::unlinkat(descriptor_, checked.c_str(), 0) == 0 || errno == ENOENT)
        return;
    failRemoval(errno, path_ + "/" + checked);
}

void SharedFolder::removeTree(std::string_view name) const {
    auto checked = entry(name);
    auto path = path_ + "/" + checked;
    auto info = status(checked);
    if (!info)
        return;
    if (S_ISLNK(info->st_mode))
        linkOnTheWay(path + " is a link");
    if (!S_ISDIR(info->st_mode)) {
        removeEntry(checked);
        return;
    }
    removeFolder(descriptor_, checked, path, 0, false);
}

} // namespace corvanta
