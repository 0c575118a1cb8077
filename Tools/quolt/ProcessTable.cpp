/*
 * Reads processes out of /proc as plain values, with an empty result for a process that has gone.
 * processFacts reads one stat file and parseProcessStat takes it apart without touching the
 * system. For groups, allProcesses scans the whole of /proc and membersOf filters and orders the
 * result; processGroup scans anew on every call with a valid group, while a ProcessIndex keeps its
 * first scan.
 */
#include "quolt/ProcessTable.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace corvanta::quolt {

namespace {

// Processes end while they are being read: every failure reads as nothing.
std::string readWhole(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t got;
    // Read to the end in pieces, because /proc files do not tell their size beforehand. A read
    // that fails midway discards what came before, so a cut-off text is never parsed.
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return got < 0 ? std::string() : text;
}

double bootTime() {
    // Read once and kept for the life of the process. Without a "btime" line it is 0, and start
    // times then count from boot instead of the epoch.
    static const double value = [] {
        std::istringstream stat(readWhole("/proc/stat"));
        std::string line;
        while (std::getline(stat, line))
            if (line.rfind("btime ", 0) == 0)
                return std::strtod(line.c_str() + 6, nullptr);
        return 0.0;
    }();
    return value;
}

} // namespace

std::optional<ProcessFacts> parseProcessStat(const std::string& text, double boot, long ticksPerSecond) {
    size_t open = text.find('(');
    // The last closing parenthesis ends the name, as the name may hold some itself: "42 (a) b) S
    // 1" has the name "a) b".
    size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessFacts facts;
    facts.pid = static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
    facts.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    // Fields after the name: state, ppid, pgrp, session, tty_nr, tpgid, then 13 more to starttime.
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    // The start time is at index 19, so at least 20 fields are needed; this check covers the
    // smaller indexes too.
    if (fields.size() < 20)
        return std::nullopt;
    facts.parent = static_cast<pid_t>(std::atol(fields[1].c_str()));
    facts.group = static_cast<pid_t>(std::atol(fields[2].c_str()));
    facts.session = static_cast<pid_t>(std::atol(fields[3].c_str()));
    facts.terminalGroup = static_cast<pid_t>(std::atol(fields[5].c_str()));
    // Ticks since boot become seconds since the epoch: with boot at 1000 and 100 ticks a second,
    // 250 ticks give 1002.5.
    facts.startedAt = boot + std::strtod(fields[19].c_str(), nullptr) / static_cast<double>(ticksPerSecond);
    return facts;
}

std::optional<ProcessFacts> processFacts(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::string text = readWhole("/proc/" + std::to_string(pid) + "/stat");
    if (text.empty())
        return std::nullopt;
    return parseProcessStat(text, bootTime(), sysconf(_SC_CLK_TCK));
}

namespace {

std::vector<ProcessFacts> allProcesses() {
    std::vector<ProcessFacts> processes;
    DIR* folder = opendir("/proc");
    if (!folder)
        return processes;
    while (dirent* entry = readdir(folder)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Process folders have purely numeric names; strtol stopping before the end means some
        // other entry, such as "self".
        if (*end != '\0' || pid <= 0)
            continue;
        // A process that ended after its name was listed is left out. The scan takes time, so the
        // list is not one exact moment.
        if (auto facts = processFacts(static_cast<pid_t>(pid)))
            processes.push_back(*facts);
    }
    closedir(folder);
    return processes;
}

std::vector<ProcessFacts> membersOf(const std::vector<ProcessFacts>& processes, pid_t group) {
    std::vector<ProcessFacts> members;
    if (group <= 0)
        return members;
    for (const auto& process : processes)
        if (process.group == group)
            members.push_back(process);
    // The leader's process ID equals the group's. The first test puts it in front even when the
    // IDs have wrapped round and a member has a lower one.
    std::sort(members.begin(), members.end(), [group](const ProcessFacts& a, const ProcessFacts& b) {
        if ((a.pid == group) != (b.pid == group))
            return a.pid == group;
        return a.pid < b.pid;
    });
    return members;
}

} // namespace

std::vector<ProcessFacts> processGroup(pid_t group) {
    return group <= 0 ? std::vector<ProcessFacts>{} : membersOf(allProcesses(), group);
}

std::vector<ProcessFacts> ProcessIndex::group(pid_t group) {
    if (group <= 0)
        return {};
    // Never refreshed: processes started after the first call stay unseen, so an index should live
    // no longer than one listing.
    if (!all_)
        all_ = allProcesses();
    return membersOf(*all_, group);
}

std::optional<std::string> workingDirectory(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    char buffer[4096];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    // readlink cuts a long path without an error, so a completely filled buffer is taken as too
    // long rather than returned in part.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

// Arguments are separated by zero bytes: "ls\0-l\0" gives "ls" and "-l", and an empty argument in
// between stays an empty word. A process that has gone, or has no command line, gives no words.
std::vector<std::string> commandLine(pid_t pid) {
    std::string text = readWhole("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

} // namespace corvanta::quolt
