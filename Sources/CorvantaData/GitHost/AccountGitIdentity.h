#pragma once

#include "CorvantaData/Git/GitClient.h"

namespace corvanta {

// Whether git can name an author for commits of the running account without any repository's own
// configuration: the account's system and global settings, its environment and git's own guess.
// Blocking. A run that fails to start or finish reads as true: what git cannot be asked is not claimed
// missing, and a commit then reports its own failure.
bool hasAccountGitIdentity(const GitClient& git);

} // namespace corvanta
