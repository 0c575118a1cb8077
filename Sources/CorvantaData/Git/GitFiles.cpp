/*
 * Reads small text files and file facts straight from the file system, without starting git. Both
 * worktree lookups read the ".git" entry through the same text reader and look for the "gitdir: "
 * mark. One resolves the path after it, the other cuts it down to the main checkout.
 */
#include "CorvantaData/Git/GitFiles.h"

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace corvanta::gitfiles {

namespace {

constexpr std::string_view gitdirMark = "gitdir: ";

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

std::optional<std::string> readText(const std::string& path) {
    std::error_code error;
    // Checked before opening, because opening a FIFO for reading would block until a writer came.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || !utf8::isValid(text))
        return std::nullopt;
    return text;
}

std::string gitDirectory(const std::string& worktreePath) {
    // An ordinary checkout has a folder here, which reads as none and so falls through to the
    // plain "/.git" path.
    auto text = readText(worktreePath + "/.git").value_or("");
    if (!text.starts_with(gitdirMark))
        return worktreePath + "/.git";
    auto named = GitClient::trimmed(std::string_view(text).substr(gitdirMark.size()));
    if (named.starts_with('/'))
        return named;
    // Worked out on the text alone: "/w/a" with "../m/.git/worktrees/a" gives
    // "/w/m/.git/worktrees/a".
    auto resolved = (std::filesystem::path(worktreePath) / named).lexically_normal().string();
    // The size test keeps a bare "/" from becoming empty.
    while (resolved.size() > 1 && resolved.ends_with('/'))
        resolved.pop_back();
    return resolved;
}

CheckoutOfWorktree checkoutOf(const std::string& worktreePath) {
    auto text = readText(worktreePath + "/.git");
    if (!text || !text->starts_with(gitdirMark))
        return {worktreePath, false};
    auto named = GitClient::trimmed(std::string_view(*text).substr(gitdirMark.size()));
    auto marker = named.find("/.git/worktrees/");
    if (marker == std::string::npos)
        return {worktreePath, false};
    // "/src/app/.git/worktrees/fix" gives "/src/app".
    return {named.substr(0, marker), true};
}

bool FileIdentity::isRegularFile() const {
    return exists && type == S_IFREG;
}

bool FileIdentity::isDirectory() const {
    return exists && type == S_IFDIR;
}

FileIdentity fileIdentity(const std::string& path, bool followingLinks) {
    struct stat facts {};
    // lstat describes a symbolic link itself, stat the file it leads to.
    int result = followingLinks ? ::stat(path.c_str(), &facts) : ::lstat(path.c_str(), &facts);
    if (result != 0)
        return {};
    return FileIdentity{true,
                        static_cast<std::uint32_t>(facts.st_mode & S_IFMT),
                        static_cast<std::uint64_t>(facts.st_dev),
                        static_cast<std::uint64_t>(facts.st_ino),
                        static_cast<std::int64_t>(facts.st_size),
                        nanoseconds(facts.st_mtim),
                        nanoseconds(facts.st_ctim)};
}

} // namespace corvanta::gitfiles
