#include "CorvantaData/LocalReviews/LocalReviewSource.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

// The bytes of a regular file of at most `limit` bytes; none for anything else.
std::optional<std::string> readBoundedRegularFile(const std::string& path, std::size_t limit) {
    // Non-blocking so a planted named pipe cannot hold the reader; a link is refused, not followed.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > limit) {
        ::close(descriptor);
        return std::nullopt;
    }
    // One byte more than the limit, so a file that grew after fstat is caught.
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    if (filled > limit)
        return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

} // namespace

std::string LocalReviewSource::repositoryOf(const std::string& worktreePath) {
    constexpr std::string_view prefix = "gitdir: ";
    constexpr std::string_view marker = "/.git/worktrees/";
    auto text = readBoundedRegularFile(worktreePath + "/.git", gitFileLimit);
    if (!text || !utf8::isValid(*text) || !text->starts_with(prefix))
        return worktreePath;
    auto rest = characters::trimmingSpacesAndNewlines(std::string_view(*text).substr(prefix.size()));
    auto at = rest.find(marker);
    if (at == std::string_view::npos)
        return worktreePath;
    return std::string(rest.substr(0, at));
}

} // namespace corvanta
