/*
 * Opens files by path and does the rest through the descriptor, so the type check, the size and
 * the bytes all concern one open file even if the path is replaced meanwhile. Both readers start
 * at openRegular, which passes its descriptor through regularOnly, and they close it on each way
 * out. They differ at the limit: readHead cuts there, readWhole gives nothing. decodedHead works
 * on bytes already in memory, such as a head whose cut split a character.
 */
#include "CorvantaData/Agents/AgentFiles.h"

#include "CorvantaDomain/Kit/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::AgentFiles {

int openRegular(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before regularOnly
    // could reject it.
    return regularOnly(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

int regularOnly(int descriptor) {
    if (descriptor < 0)
        return -1;
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

std::optional<std::string> readHead(const std::string& path, std::size_t limit) {
    int descriptor = openRegular(path);
    if (descriptor < 0)
        return std::nullopt;
    // Room for the whole file as it is now, within the limit; a file still growing is read up to
    // that size and one byte more.
    struct stat info {};
    fstat(descriptor, &info);
    auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    // The spare byte lets the loop meet the end of the file: for 10 bytes and a limit of 100 the
    // buffer holds 11, the first read gives 10 and the next gives 0. At or past the limit there is
    // no spare byte, and a limit of 0 reads nothing.
    std::string content(std::min(limit, size < limit ? size + 1 : limit), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        ssize_t count = read(descriptor, content.data() + filled, content.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && filled == 0) {
            close(descriptor);
            return std::nullopt;
        }
        // An error after some bytes ends the loop just as the end of the file does, and what was
        // read is kept.
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    close(descriptor);
    content.resize(filled);
    return content;
}

std::optional<std::string> readWhole(const std::string& path, std::size_t limit) {
    int descriptor = openRegular(path);
    if (descriptor < 0)
        return std::nullopt;
    // A file already past the limit is refused before anything is read; one growing while it is
    // read is refused once the count passes the limit.
    struct stat info {};
    std::string content;
    bool whole = fstat(descriptor, &info) == 0 &&
                 static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)) <= limit;
    if (whole)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (whole) {
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // The content never exceeds the limit, so the subtraction cannot wrap. With a limit of 100
        // and 90 bytes held, 10 more are taken and 11 are refused. Only a count of 0, the end of
        // the file, leaves `whole` true.
        if (count <= 0 || static_cast<std::size_t>(count) > limit - content.size()) {
            whole = count == 0;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    if (!whole)
        return std::nullopt;
    return content;
}

std::optional<std::string_view> decodedHead(std::string_view bytes) {
    // A UTF-8 character has at most four bytes, so a cut leaves at most three of them behind. The
    // second condition keeps the length from wrapping on shorter input. The result is a view into
    // the caller's bytes, not a copy.
    for (int dropped = 0; dropped <= 3 && static_cast<std::size_t>(dropped) <= bytes.size(); ++dropped) {
        auto text = bytes.substr(0, bytes.size() - static_cast<std::size_t>(dropped));
        if (utf8::isValid(text))
            return text;
    }
    return std::nullopt;
}

} // namespace corvanta::AgentFiles
