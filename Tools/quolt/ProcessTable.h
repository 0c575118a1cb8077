#pragma once

// What Linux's /proc says about a pane's processes.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvanta::quolt {

struct ProcessFacts {
    pid_t pid = 0;
    std::string name; // the kernel's short name (comm)
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    pid_t terminalGroup = -1; // foreground process group of the controlling terminal
    double startedAt = 0;     // seconds since the epoch
};

// Parses one /proc/<pid>/stat text; the name may hold spaces and parentheses.
std::optional<ProcessFacts> parseProcessStat(const std::string& text, double bootTime, long ticksPerSecond);

std::optional<ProcessFacts> processFacts(pid_t pid);
// The processes of a group, its leader first, then by process ID.
std::vector<ProcessFacts> processGroup(pid_t group);

// Every process's group, read once: a listing of many panes asks for many groups.
class ProcessIndex {
public:
    std::vector<ProcessFacts> group(pid_t group);

private:
    std::optional<std::vector<ProcessFacts>> all_;
};
std::optional<std::string> workingDirectory(pid_t pid);
std::vector<std::string> commandLine(pid_t pid);

} // namespace corvanta::quolt
