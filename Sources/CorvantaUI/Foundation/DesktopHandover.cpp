/*
 * Decides whether the desktop may be given a file, refusing those it might run. The name is tested
 * first, without touching the disk; the type, mode bits and first bytes then all come from one
 * open descriptor, so they describe the same file. A failure to open, inspect or read it answers
 * false.
 */
#include "CorvantaUI/Foundation/DesktopHandover.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

bool hasLauncherName(const std::string& path) {
    constexpr std::string_view suffix = ".desktop";
    if (path.size() < suffix.size())
        return false;
    // Only the path's letters are lowered, as the suffix already is. The cast is needed because
    // tolower is undefined for negative values.
    return std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The desktop also knows a launcher, a script or a program by its first bytes, whatever its name.
bool startsAsProgram(std::string_view head) {
    // The ELF signature is written in two pieces because "\x7fE" would be read as one longer hex
    // escape.
    constexpr std::array<std::string_view, 3> signatures{"#!",
                                                         "\x7f"
                                                         "ELF",
                                                         "[Desktop Entry]"};
    return std::any_of(signatures.begin(), signatures.end(),
                       [&](std::string_view signature) { return head.starts_with(signature); });
}

} // namespace

bool mayHandOverToDesktop(const std::string& path) {
    if (hasLauncherName(path))
        return false;
    // Not through a link, and a named pipe is not waited on.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    bool allowed = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                   (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
    if (allowed) {
        // Enough for the longest signature, which has 15 characters. An empty file reads 0 bytes,
        // matches none and is allowed.
        char head[32];
        ssize_t count;
        do
            count = ::pread(descriptor, head, sizeof head, 0);
        while (count < 0 && errno == EINTR);
        allowed = count >= 0 && !startsAsProgram(std::string_view(head, static_cast<std::size_t>(count)));
    }
    ::close(descriptor);
    return allowed;
}

} // namespace corvanta
