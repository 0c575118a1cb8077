#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace corvanta {

// Processor time of one process, read from the kernel's process table.
struct ProcessCpuTime {
    double startedAt = 0;  // seconds after boot
    double cpuSeconds = 0; // user and system time so far
    std::string name;      // the short process name

    bool operator==(const ProcessCpuTime&) const = default;
};

// The processor times of a set of processes at one moment (seconds after boot).
struct CpuReading {
    double uptime = 0;
    std::map<int, ProcessCpuTime> processes;

    bool operator==(const CpuReading&) const = default;
};

// What pane readings carry from one to the next: each pane's shell, the start of each pane's busy
// stretch, and the last processor times read. Shared by every copy of the session service; the lock
// is held for one step, never while a process or the terminal server runs.
class PaneLoads {
public:
    struct Held {
        std::map<std::string, std::int64_t> shells; // pane id -> the pane shell's process id
        std::map<std::string, Date> busySince;      // pane current path -> start of its busy stretch
        std::optional<CpuReading> lastCpu;          // the processes of the last reading
    };

    std::optional<std::int64_t> shell(const std::string& paneID) const;
    void rememberShell(const std::string& paneID, std::int64_t pid);
    // The busy stretch of `path` after a reading: kept (or begun at `now`) while busy, ended when not.
    std::optional<Date> noteLoad(const std::string& path, bool busy, Date now);
    // Keeps only the busy stretches of the given paths.
    void forgetAll(const std::set<std::string>& except);
    // Stores a reading and answers the one it replaces.
    std::optional<CpuReading> exchangeCpu(CpuReading reading);

    Held held() const;

private:
    mutable std::mutex mutex_;
    Held held_;
};

} // namespace corvanta
