#pragma once

#include <string>

namespace corvanta {

// Removes the regular file or link `relativePath` of a worktree, reaching it one folder at a time
// without following links, the worktree's own folders included: agents write the worktree and the
// workspace it lies in, so a planted link must not send the removal elsewhere. Refuses a folder, anything but
// a file or link, and any path that is absolute or leads out through "..". Throws std::runtime_error with the
// reason; blocking.
void removeWorktreeFile(const std::string& worktreePath, const std::string& relativePath);

} // namespace corvanta
