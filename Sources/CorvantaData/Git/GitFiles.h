#pragma once

// Reads of a repository's small files that need no git: ".git" files, HEAD, the configuration.

#include <optional>
#include <string>

namespace corvanta::gitfiles {

// The whole file as UTF-8 text; none when it cannot be read (missing, a folder, a FIFO), is larger
// than 64 KiB or is not UTF-8.
std::optional<std::string> readText(const std::string& path);

// The git directory named by a worktree's ".git" file ("gitdir: " and a path, absolute or relative
// to the worktree); `worktreePath` + "/.git" when that is no such file.
std::string gitDirectory(const std::string& worktreePath);

// The main checkout's folder when `worktreePath` is a linked worktree (its ".git" file names a
// git directory under "/.git/worktrees/"); the path itself in every other case.
struct CheckoutOfWorktree {
    std::string checkout;
    bool isLinkedWorktree = false;
};
CheckoutOfWorktree checkoutOf(const std::string& worktreePath);

} // namespace corvanta::gitfiles
