#pragma once

#include "sandbox/SandboxProfile.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvanta::sandbox {

// The sandbox of the terminal server and its agents: one PID namespace of theirs, which the quolt
// commands join so that they see the agents' processes by the numbers the server knows them by.
// A keeper process holds it while anything else runs in it; the server itself outlives the command
// that starts it and the application. Nothing in it can see the runners or bubblewrap outside.

// The word after the runner's path that makes it the keeper.
inline constexpr const char* keeperWord = "--keep";

// The keeper of the terminal server's sandbox of this account, oldest first; none when there is
// none. Only a namespace made by a runner counts: the keeper's user namespace lies at most the two
// levels below this process's own that bubblewrap makes, and an agent's own lie deeper.
std::optional<pid_t> findServerKeeper(const std::string& runnerPath);

// Starts a keeper in a sandbox of its own, detached from this process: in a session of its own,
// on /dev/null, holding nothing of the host's. Answers its pid once findServerKeeper sees it.
std::optional<pid_t> startServerKeeper(const SandboxProfile& profile, const std::string& runnerPath,
                                       const std::optional<std::string>& home);

// The keeper's own run, inside its sandbox: it stays while any process but the namespace's first and
// itself is there, or was there in the last `idleSeconds`, then ends, and with it the namespace.
int keepServerNamespace(int idleSeconds = 10);

// Turns this process into `command`, run inside the keeper's sandbox: its user, mount and PID
// namespaces joined, the profile's variables set, started in `home`, with no new privileges. This
// process stays outside and answers the command's end as its own.
[[noreturn]] void runInServerNamespace(pid_t keeper, const SandboxProfile& profile,
                                       const std::vector<std::string>& command,
                                       const std::optional<std::string>& home);

} // namespace corvanta::sandbox
