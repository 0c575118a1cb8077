#pragma once

#include <string>

namespace corvanta {

// Whether a worktree file may go to the desktop's default application. The agent writes the
// worktree, and the desktop runs what it takes for a program (a launcher, an executable, a script):
// only a plain regular file, not executable by anyone, that neither is named nor starts as one of
// those may go. A link, a folder or a missing file may not.
bool mayHandOverToDesktop(const std::string& path);

} // namespace corvanta
