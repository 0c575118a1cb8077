#include "CorvantaData/GitChecks/RuleFileCheck.h"

#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"

#include <algorithm>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::rulefiles {

namespace {

constexpr const char* worktreeFiles[] = {".gitignore", ".gitattributes", ".mailmap"};
constexpr const char* gitDirectoryFiles[] = {"info/exclude", "info/attributes", "info/sparse-checkout"};
// What git reads in every folder it goes into.
const TreeReader git{{".gitignore", ".gitattributes"}};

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

// The file type of a listed entry, looked up without following a link where the listing does not say.
std::uint32_t typeOf(DIR* folder, const dirent& entry) {
    switch (entry.d_type) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        break;
    }
    struct stat info {};
    if (fstatat(dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

bool isSpecial(std::uint32_t type) {
    return type == S_IFIFO || type == S_IFSOCK || type == S_IFCHR || type == S_IFBLK;
}

std::optional<Blocking> blocking(const std::string& file) {
    // Not followed: what a link leads to can change between this look and git's read.
    auto identity = gitfiles::fileIdentity(file, false);
    if (!identity.exists || identity.isRegularFile())
        return std::nullopt;
    return Blocking{file, kindOf(identity.type)};
}

// The repository files a reader that meets ".git" in `folder` opens on its way to the repository's
// exclude file, and that file, where one is or leads to a special file.
std::optional<Blocking> specialInRepository(const std::string& folder) {
    auto gitDirectory = gitfiles::gitDirectory(folder);
    auto common = gitfiles::commonDirectory(gitDirectory);
    for (const auto& file :
         {gitDirectory + "/commondir", gitDirectory + "/info/exclude", common + "/info/exclude"}) {
        auto identity = gitfiles::fileIdentity(file, true);
        if (identity.exists && isSpecial(identity.type))
            return Blocking{file, kindOf(identity.type)};
    }
    return std::nullopt;
}

} // namespace

std::optional<Blocking> firstSpecialBelow(const std::string& top, const TreeReader& reader,
                                          std::size_t most) {
    std::deque<std::string> folders{top};
    std::size_t found = 1;
    while (!folders.empty()) {
        auto path = std::move(folders.front());
        folders.pop_front();
        // The top may be reached through a link (it is the caller's), the folders below it not.
        int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (path == top ? 0 : O_NOFOLLOW);
        int descriptor = open(path.c_str(), flags);
        if (descriptor < 0)
            continue;
        std::unique_ptr<DIR, int (*)(DIR*)> folder(fdopendir(descriptor), closedir);
        if (!folder) {
            close(descriptor);
            continue;
        }
        while (auto* entry = readdir(folder.get())) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (name == ".git") {
                if (!reader.readsRepositories)
                    continue;
                if (auto inRepository = specialInRepository(path))
                    return inRepository;
            }
            bool named = std::find(reader.names.begin(), reader.names.end(), name) != reader.names.end();
            bool mayBeFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
            if (!named && (!mayBeFolder || found >= most))
                continue;
            auto type = typeOf(folder.get(), *entry);
            auto child = path + "/" + std::string(name);
            if (named && type == S_IFLNK && reader.followsLinks) {
                struct stat target {};
                if (fstatat(dirfd(folder.get()), entry->d_name, &target, 0) == 0)
                    type = target.st_mode & S_IFMT;
            }
            if (named && isSpecial(type))
                return Blocking{child, kindOf(type)};
            if (type == S_IFDIR && found < most) {
                folders.push_back(std::move(child));
                ++found;
            }
        }
    }
    return std::nullopt;
}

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
    return firstSpecialBelow(*top, git);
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
