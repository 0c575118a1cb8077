#pragma once

// "quolt git server WORKSPACE": the long-lived git runner of the sandbox account. The application
// starts one per run (through sudo, as this account) and sends it the local git work of the shared
// workspace, so that no git of the host account ever reads a repository the agent can write.
//
// It speaks field frames (CorvantaDomain/Kit/FieldFrames.h) over standard input and output: first it
// says ["ready", "1"], then it answers each request, in any order, naming the request's id:
//
//   ["run", ID, DIRECTORY, TIME_LIMIT_MS, NAME=VALUE count, NAME=VALUE..., GIT WORDS...]
//       runs /usr/bin/git with the words in DIRECTORY (which must lie in WORKSPACE) with a fixed
//       environment and the given git variables (only those of `allowedVariables`):
//       ["result", ID, STATUS, OUTPUT, ERRORS, "1" when an output was cut off else "0"],
//       ["timeout", ID] once the time limit passed (git and its process group are stopped), or
//       ["cancelled", ID] after a ["cancel", ID] (the same stop);
//   ["ping", ID]                        answered ["pong", ID] at once, while runs go on
//   ["scratch", ID]                     a new private folder: ["folder", ID, PATH]
//   ["write", ID, FOLDER, NAME, BYTES]   a new file in such a folder: ["file", ID, PATH]
//   ["remove", ID, FOLDER]               removes such a folder: ["removed", ID]
//
// Anything it refuses is answered ["error", ID, MESSAGE]. When its input ends it stops every git it
// started, removes its folders and exits.
//
// Git runs with a home and a GnuPG home of the server's own (empty, private), without the account's
// global configuration, and with every setting that names a single program fixed, so that nothing
// the agent writes into the account's home or the repository's settings names a program that runs
// here. The server itself cannot be traced by the account's other processes.

#include "quolt/Commands.h"

#include <cstddef>
#include <string_view>

namespace corvanta::quolt {

int serveGit(const Words& words);

// What a run's answer holds at most of git's standard output and of its error output; a git that
// writes more is stopped and its answer says it was cut off.
inline constexpr std::size_t gitServerOutputLimit = std::size_t(128) << 20;
inline constexpr std::size_t gitServerErrorLimit = std::size_t(16) << 20;

// The git variables a run may set.
bool isAllowedGitVariable(std::string_view name);

} // namespace corvanta::quolt
