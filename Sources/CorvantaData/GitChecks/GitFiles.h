#pragma once

// Reads of a repository's small files that need no git: ".git" files, HEAD, the configuration.

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta::gitfiles {

// The whole file as UTF-8 text; none when it cannot be read (missing, a folder, a FIFO), is larger
// than 64 KiB or is not UTF-8.
std::optional<std::string> readText(const std::string& path);

// The git directory named by a worktree's ".git" file ("gitdir: " and a path, absolute or relative
// to the worktree); `worktreePath` + "/.git" when that is no such file.
std::string gitDirectory(const std::string& worktreePath);

// The repository's common git directory for a git directory: the one its "commondir" file names
// (absolute, or relative to the git directory), else the git directory itself.
std::string commonDirectory(const std::string& gitDirectory);

// The main checkout's folder when `worktreePath` is a linked worktree (its ".git" file names a
// git directory under "/.git/worktrees/"); the path itself in every other case.
struct CheckoutOfWorktree {
    std::string checkout;
    bool isLinkedWorktree = false;
};
CheckoutOfWorktree checkoutOf(const std::string& worktreePath);

// The first part of `path` (absolute, taken as written, itself included) that is a symbolic link;
// none when no part is. A link there could be pointed elsewhere after anything behind it was looked
// at. The walk ends at the first part that does not exist; "." and ".." go as the kernel takes them.
std::optional<std::string> firstLink(const std::string& path);

// What tells one version of a file from another without reading it: a file rewritten in place, moved
// over or re-pointed (for a link that is followed) gets another identity. The change time is part of
// it because a writer can set the modification time back but not the change time.
struct FileIdentity {
    bool exists = false;
    std::uint32_t type = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
    bool isRegularFile() const;
    bool isDirectory() const;
};

// The file at `path`, followed through links when `followingLinks`; a missing or unreadable entry has
// the identity of no file.
FileIdentity fileIdentity(const std::string& path, bool followingLinks = true);

} // namespace corvanta::gitfiles
