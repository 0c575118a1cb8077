/*
 * Reads the small text files that tell where a repository lives, and looks up what stands at a
 * path, without starting git. The directory lookups share one bounded reader and fall back to a
 * path built from their argument when a file cannot be read or names nothing usable. Link and
 * identity checks go by file facts alone and open nothing. Nothing is cached, so two calls can see
 * different states of the disk.
 */
#include "CorvantaData/GitChecks/GitFiles.h"

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::gitfiles {

namespace {

constexpr std::string_view gitdirMark = "gitdir: ";
// ".git" files and HEAD hold one line; agents can write them, so a larger file is not read.
constexpr std::size_t textByteLimit = 64u << 10;

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// `relative` taken from the folder `base`, without "." and ".." components or a trailing slash.
std::string resolvedAgainst(const std::string& base, const std::string& relative) {
    // Purely lexical: "/w/fix" with "../app/.git/" gives "/w/app/.git/", and the loop below drops
    // the last slash. The disk is not consulted, so a link before a ".." is not followed here.
    auto resolved = (std::filesystem::path(base) / relative).lexically_normal().string();
    while (resolved.size() > 1 && resolved.ends_with('/'))
        resolved.pop_back();
    return resolved;
}

} // namespace

std::optional<std::string> readText(const std::string& path) {
    // Opened without blocking, so a FIFO planted at the path is refused instead of waited on.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat info {};
    std::string text;
    // Asked of the open descriptor, not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    bool whole = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[4096];
    while (whole) {
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 is the end of the file and the one good way out. Exactly 65536 bytes still
        // pass; one byte more clears `whole`, so a cut-off text is never returned.
        if (count <= 0 || text.size() + static_cast<std::size_t>(count) > textByteLimit) {
            whole = count == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    if (!whole || !utf8::isValid(text))
        return std::nullopt;
    return text;
}

std::string gitDirectory(const std::string& worktreePath) {
    auto text = readText(worktreePath + "/.git").value_or("");
    if (!text.starts_with(gitdirMark))
        return worktreePath + "/.git";
    auto named = GitClient::trimmed(std::string_view(text).substr(gitdirMark.size()));
    if (named.starts_with('/'))
        return named;
    return resolvedAgainst(worktreePath, named);
}

std::string commonDirectory(const std::string& gitDirectory) {
    auto named = readText(gitDirectory + "/commondir");
    if (!named)
        return gitDirectory;
    auto trimmed = GitClient::trimmed(*named);
    if (trimmed.empty())
        return gitDirectory;
    return trimmed.starts_with('/') ? trimmed : resolvedAgainst(gitDirectory, trimmed);
}

CheckoutOfWorktree checkoutOf(const std::string& worktreePath) {
    auto text = readText(worktreePath + "/.git");
    if (!text || !text->starts_with(gitdirMark))
        return {worktreePath, false};
    auto named = GitClient::trimmed(std::string_view(*text).substr(gitdirMark.size()));
    // "/src/app/.git/worktrees/fix" gives "/src/app"; a submodule's "/src/app/.git/modules/lib"
    // has no such part and counts as its own checkout.
    auto marker = named.find("/.git/worktrees/");
    if (marker == std::string::npos)
        return {worktreePath, false};
    return {named.substr(0, marker), true};
}

std::optional<std::string> firstLink(const std::string& path) {
    // Every part before a ".." was looked at and is a folder, so going back up is where the kernel
    // goes too.
    std::string walked;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string_view part(path.data() + start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // "/a/b" becomes "/a", and "/a" becomes empty, which stands for the root. At the root
            // ".." stays there; the test for empty also keeps erase from getting npos, which would
            // throw.
            walked.erase(walked.empty() ? 0 : walked.rfind('/'));
            continue;
        }
        walked += '/';
        walked += part;
        struct stat facts {};
        if (::lstat(walked.c_str(), &facts) != 0)
            return std::nullopt;
        if (S_ISLNK(facts.st_mode))
            return walked;
    }
    return std::nullopt;
}

bool FileIdentity::isRegularFile() const {
    return exists && type == S_IFREG;
}

bool FileIdentity::isDirectory() const {
    return exists && type == S_IFDIR;
}

FileIdentity fileIdentity(const std::string& path, bool followingLinks) {
    struct stat facts {};
    int result = followingLinks ? ::stat(path.c_str(), &facts) : ::lstat(path.c_str(), &facts);
    // Every missing entry gets this same value, so two of them compare equal.
    if (result != 0)
        return {};
    // Permission bits are left out of the type, so it can be compared with S_IFREG directly; a
    // chmod still shows in the change time.
    return FileIdentity{true,
                        static_cast<std::uint32_t>(facts.st_mode & S_IFMT),
                        static_cast<std::uint64_t>(facts.st_dev),
                        static_cast<std::uint64_t>(facts.st_ino),
                        static_cast<std::int64_t>(facts.st_size),
                        nanoseconds(facts.st_mtim),
                        nanoseconds(facts.st_ctim)};
}

} // namespace corvanta::gitfiles
