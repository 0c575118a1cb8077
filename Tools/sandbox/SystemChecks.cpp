#include "sandbox/SystemChecks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::sandbox {

namespace {

// The first line of a small file, or none when it cannot be read.
std::optional<std::string> firstLine(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    char buffer[64];
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    close(descriptor);
    if (count < 0)
        return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(count));
    return text.substr(0, text.find('\n'));
}

} // namespace

ProfileReading readProfile(const std::string& path, unsigned trustedOwner) {
    int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {std::nullopt, fmt::format("cannot open the profile {}: {}", path,
                                          errno == ELOOP ? "it is a link" : std::strerror(errno))};
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != trustedOwner ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(descriptor);
        return {std::nullopt,
                fmt::format("the profile {} must be a regular file that only root can change", path)};
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            int error = errno;
            close(descriptor);
            return {std::nullopt, fmt::format("cannot read the profile {}: {}", path, std::strerror(error))};
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > 1024 * 1024) {
            close(descriptor);
            return {std::nullopt, fmt::format("the profile {} is too large", path)};
        }
    }
    close(descriptor);
    return {text, std::nullopt};
}

std::optional<std::string> userNamespacesRefusal(const std::string& procRoot) {
    if (firstLine(procRoot + "/kernel/unprivileged_userns_clone") == "0")
        return std::string("this machine refuses user namespaces to ordinary accounts, which bubblewrap "
                           "needs (kernel.unprivileged_userns_clone is 0); allow them with "
                           "`sudo sysctl -w kernel.unprivileged_userns_clone=1`");
    if (firstLine(procRoot + "/user/max_user_namespaces") == "0")
        return std::string("this machine allows no user namespaces, which bubblewrap needs "
                           "(user.max_user_namespaces is 0); allow them with "
                           "`sudo sysctl -w user.max_user_namespaces=10000`");
    return std::nullopt;
}

} // namespace corvanta::sandbox
