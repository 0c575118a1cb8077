#include "ReviewFeature/Review/WorktreeFileRemoval.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta {

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::runtime_error failure(const std::string& reason) {
    return std::runtime_error(reason);
}

std::runtime_error systemFailure() {
    return failure(std::strerror(errno));
}

} // namespace

void removeWorktreeFile(const std::string& worktreePath, const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/')
        throw failure("The path leads outside the worktree.");
    std::vector<std::string> components;
    std::string::size_type start = 0;
    while (start <= relativePath.size()) {
        auto slash = relativePath.find('/', start);
        auto component =
            relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component == "..")
            throw failure("The path leads outside the worktree.");
        if (!component.empty() && component != ".")
            components.push_back(component);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (components.empty())
        throw failure("The path leads outside the worktree.");

    Descriptor folder{::open(worktreePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0)
        throw systemFailure();
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        int next =
            ::openat(folder.fd, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                throw failure("The path leads through a link or a file, not a folder of the worktree.");
            throw systemFailure();
        }
        ::close(folder.fd);
        folder.fd = next;
    }
    const auto& name = components.back();
    struct stat info {};
    if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw systemFailure();
    if (S_ISDIR(info.st_mode))
        throw failure("It is a folder; only files are deleted here.");
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        throw failure("It is not a regular file.");
    if (::unlinkat(folder.fd, name.c_str(), 0) != 0)
        throw systemFailure();
}

} // namespace corvanta
