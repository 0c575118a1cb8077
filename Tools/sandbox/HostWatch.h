#pragma once

#include <sys/types.h>

namespace corvanta::sandbox {

// The host is the process that started this run through sudo: the application, or a test in its
// place. When it dies outright (killed, a crash), nothing else tells the run: sudo stays, waiting for
// its command, the host's signals cannot cross to this account, and its output may go to files.

// The host: the nearest ancestor of `process` that is not one of sudo's own processes (root's, named
// "sudo"). `procRoot` is "/proc" outside the tests. -1 when the chain cannot be read.
pid_t hostOf(pid_t process, const char* procRoot = "/proc");

// A descriptor (a pidfd, close-on-exec) that becomes readable once this process's host has ended,
// or -1 when it cannot be watched. A host already gone when asked is watched as gone.
int openHostDescriptor();

} // namespace corvanta::sandbox
