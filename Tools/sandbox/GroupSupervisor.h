#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvanta::sandbox {

// Runs `arguments` (a program's path, then its words) as a child that leads a process group of its
// own, and waits for it. A run without a terminal is ended by the host through sudo, which relays a
// signal only to the one process it started, and the host's own signals cannot cross to this account:
// so a terminating signal this process gets, and the end of its parent (sudo killed), go to the whole
// group, with a kill after a grace, and nothing the command started outlives the run. Answers the
// child's exit status; a child ended by a signal ends this process by the same signal.
// `hostDescriptor`, when not -1, becomes readable once the host that started the run has ended (see
// HostWatch.h): the group ends then too, as at a terminating signal.
int superviseInOwnGroup(const std::vector<std::string>& arguments, int hostDescriptor = -1);
// The same for a child that `start` turns into the command (it execs, or exits itself).
int superviseInOwnGroup(const std::function<void()>& start, int hostDescriptor = -1);

} // namespace corvanta::sandbox
