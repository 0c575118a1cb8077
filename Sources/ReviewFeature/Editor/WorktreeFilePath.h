#pragma once

// Where a file named to the editor of a worktree may be read and written. The name is normally
// relative to the worktree; one that climbs out of it is refused, an absolute one is taken as given.

#include <optional>
#include <string>

namespace corvanta {

struct WorktreeFilePath {
    // The file's path with "." and ".." resolved; none when a relative name leads out of the worktree.
    static std::optional<std::string> resolve(const std::string& worktreePath, const std::string& given);
    // Whether `path` (from `resolve`) still lies inside the worktree once links are followed: a link
    // inside the worktree must not lead a relative name out of it. Absolute names always pass.
    static bool staysInside(const std::string& worktreePath, const std::string& given,
                            const std::string& path);
};

} // namespace corvanta
