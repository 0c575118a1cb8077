#pragma once

#include "sandbox/SandboxProfile.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta::sandbox {

// Debian's bubblewrap, at its fixed path: the caller's PATH never chooses it.
inline constexpr const char* bubblewrapPath = "/usr/bin/bwrap";

// How long the sandbox's processes live.
enum class SandboxLifetime {
    // A PID namespace of the command's own, ended with bubblewrap: whatever the command started, a
    // child in a session of its own too, ends when the command ends or is ended.
    command,
    // A PID namespace that stays after bubblewrap's parent ends, until its first process ends: the
    // terminal server's, which outlives the command that started it and the application.
    detached,
};

// The words that run `command` under bubblewrap as `profile` says, the program first: the rules in
// their order, a private /dev and /proc, a PID namespace of its own, and `directory` (the sandbox
// home) to start in. The network stays.
std::vector<std::string> bubblewrapCommand(const SandboxProfile& profile,
                                           const std::vector<std::string>& command,
                                           SandboxLifetime lifetime = SandboxLifetime::command,
                                           const std::optional<std::string>& directory = std::nullopt);

} // namespace corvanta::sandbox
