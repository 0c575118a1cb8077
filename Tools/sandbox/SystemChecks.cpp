/*
 * Reads the sandbox profile through one descriptor, vetted before its first byte is read, and
 * passes the user namespace question on to the domain library's check. The two functions share no
 * state, so neither depends on the other having run.
 */
#include "sandbox/SystemChecks.h"

#include "CorvantaDomain/Sessions/UserNamespaces.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::sandbox {

ProfileReading readProfile(const std::string& path, unsigned trustedOwner) {
    int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {std::nullopt, fmt::format("cannot open the profile {}: {}", path,
                                          errno == ELOOP ? "it is a link" : std::strerror(errno))};
    struct stat info {};
    // Asked of the open descriptor, not the path, so the file vetted is the one read even if the
    // path is replaced meanwhile.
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
            // Saved first, as close may overwrite errno.
            int error = errno;
            close(descriptor);
            return {std::nullopt, fmt::format("cannot read the profile {}: {}", path, std::strerror(error))};
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        // Tested after each append, so memory stays bounded: exactly 1048576 bytes pass, one more
        // is refused.
        if (text.size() > 1024 * 1024) {
            close(descriptor);
            return {std::nullopt, fmt::format("the profile {} is too large", path)};
        }
    }
    close(descriptor);
    return {text, std::nullopt};
}

std::optional<std::string> userNamespacesRefusal(const std::string& procRoot) {
    // Unqualified, the name would find only this one-argument function, which hides the outer one.
    return corvanta::userNamespacesRefusal(", which bubblewrap needs", procRoot);
}

} // namespace corvanta::sandbox
