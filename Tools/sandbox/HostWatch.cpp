#include "sandbox/HostWatch.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvanta::sandbox {

namespace {

// sudo is never more than a process and its monitor deep; more is not a chain sudo makes.
constexpr int sudoDepth = 3;

struct ProcessEntry {
    pid_t parent = -1;
    std::string name;
    bool rootEffective = false;
};

// What /proc says of a process: its parent and name from "stat" (the name may hold any character,
// so it ends at the last parenthesis), its effective owner from "status".
bool readEntry(const std::string& procRoot, pid_t process, ProcessEntry& entry) {
    const auto folder = procRoot + "/" + std::to_string(process);
    std::ifstream stat(folder + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    auto nameStart = line.find('(');
    auto nameEnd = line.rfind(')');
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart ||
        nameEnd + 4 > line.size())
        return false;
    entry.name = line.substr(nameStart + 1, nameEnd - nameStart - 1);
    // After the name: the state, then the parent.
    try {
        entry.parent = static_cast<pid_t>(std::stol(line.substr(nameEnd + 4)));
    } catch (...) {
        return false;
    }
    std::ifstream status(folder + "/status");
    for (std::string field; std::getline(status, field);) {
        if (!field.starts_with("Uid:"))
            continue;
        std::istringstream owners(field.substr(4)); // real, effective, saved, file system
        long real = -1, effective = -1;
        owners >> real >> effective;
        entry.rootEffective = effective == 0;
        return true;
    }
    return false;
}

} // namespace

pid_t hostOf(pid_t process, const char* procRoot) {
    ProcessEntry entry;
    if (!readEntry(procRoot, process, entry))
        return -1;
    pid_t candidate = entry.parent;
    for (int depth = 0; depth < sudoDepth; ++depth) {
        if (!readEntry(procRoot, candidate, entry))
            return -1;
        if (!(entry.rootEffective && entry.name == "sudo"))
            return candidate;
        candidate = entry.parent;
    }
    return -1;
}

int openHostDescriptor() {
    pid_t host = hostOf(getpid());
    if (host <= 1)
        return -1;
    int descriptor = static_cast<int>(syscall(SYS_pidfd_open, host, 0));
    if (descriptor < 0)
        return -1;
    // The number could have been taken by another process between the reading and the opening: the
    // chain read again after the opening still leads to it only if the host was alive at the opening,
    // and so the descriptor is the host's. Otherwise the host has gone already.
    if (hostOf(getpid()) != host) {
        close(descriptor);
        int gone[2];
        if (pipe2(gone, O_CLOEXEC) != 0)
            return -1;
        close(gone[1]);
        return gone[0]; // readable at once: an end of file
    }
    return descriptor;
}

} // namespace corvanta::sandbox
