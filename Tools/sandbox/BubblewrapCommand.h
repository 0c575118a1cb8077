#pragma once

#include "sandbox/SandboxProfile.h"

#include <string>
#include <vector>

namespace corvanta::sandbox {

// Debian's bubblewrap, at its fixed path: the caller's PATH never chooses it.
inline constexpr const char* bubblewrapPath = "/usr/bin/bwrap";

// The words that run `command` under bubblewrap as `profile` says, the program first: the rules in
// their order, then a private /dev and /proc. The network stays, and there is neither a PID
// namespace nor an end with the parent: a terminal server started inside must outlive the command
// that started it, and stay reachable through the sockets it keeps in a writable folder.
std::vector<std::string> bubblewrapCommand(const SandboxProfile& profile,
                                           const std::vector<std::string>& command);

} // namespace corvanta::sandbox
