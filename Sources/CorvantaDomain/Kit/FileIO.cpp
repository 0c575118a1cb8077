/*
 * Reads whole regular files and replaces files in one step. The readers share one template and
 * differ by buffer type, owner check and size limit; the writer builds the new content under a
 * temporary name and renames it over the path. Failure comes back as an empty optional or false.
 */
#include "CorvantaDomain/Kit/FileIO.h"

#include "CorvantaDomain/Json/LargeBytes.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta::fileio {

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result can be used as a
// folder.
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

template <class Buffer>
std::optional<Buffer> readRegular(const std::string& path, bool ownOnly,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    // Opened without blocking, so that a FIFO is seen for what it is instead of waiting for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // The checks ask the open descriptor, not the path, so they hold for the very file that is
    // read even if the path is replaced meanwhile.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (ownOnly && info.st_uid != geteuid()) ||
        static_cast<std::uint64_t>(info.st_size) > limit) {
        close(fd);
        return std::nullopt;
    }
    Buffer content;
    if (info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The file may grow after the look at its size.
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            close(fd);
            return std::nullopt;
        }
        content.insert(content.end(), buffer, buffer + n);
    }
    close(fd);
    return content;
}

} // namespace

std::optional<std::string> read(const std::string& path) {
    return readRegular<std::string>(path, false);
}

std::optional<std::string> readWithin(const std::string& path, std::size_t limit) {
    return readRegular<std::string>(path, false, limit);
}

std::optional<std::string> readOwn(const std::string& path) {
    return readRegular<std::string>(path, true);
}

std::optional<LargeBytes> readLarge(const std::string& path) {
    return readRegular<LargeBytes>(path, false);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than asked, so the rest goes round again.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool writeAtomically(const std::string& path, std::string_view content, unsigned mode, bool sync) {
    // The temporary file lies beside the target because rename replaces a file in one step only
    // within one file system.
    std::string pattern = parentOf(path) + "/." + nameOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The mode is set outright, since mkostemp creates the file as 0600, and the content is
    // synced, when asked for, before the rename makes it visible.
    bool ok =
        fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, content) && (!sync || fsync(fd) == 0);
    // The close stands first so that it runs even after an earlier failure.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(name.data(), path.c_str()) != 0) {
        unlink(name.data());
        return false;
    }
    return true;
}

} // namespace corvanta::fileio
