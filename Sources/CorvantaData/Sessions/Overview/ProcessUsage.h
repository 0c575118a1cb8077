#pragma once

#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/Sessions/Panes/PaneLoads.h"
#include "CorvantaData/Sessions/Overview/SessionOverview.h"
#include "CorvantaData/Sessions/Panes/SessionPane.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Terminal/PaneLoad.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta {

// How hard the machine works under the agents: CPU and memory of process trees from one `ps`
// snapshot, and the panes whose trees have kept the processor busy for a long time.
struct ProcessUsage {
    // One line of the process table.
    struct ProcessSample {
        std::int64_t pid = 0;
        std::int64_t parent = 0;
        double cpuPercent = 0; // of one core
        std::int64_t residentKilobytes = 0;
        std::string command;

        bool operator==(const ProcessSample&) const = default;
    };

    // The sums over one process tree.
    struct TreeUsage {
        double cpuPercent = 0;
        std::int64_t megabytes = 0;
        std::string busiest; // file name of the busiest process; empty when none

        bool operator==(const TreeUsage&) const = default;
    };

    // The processor load of a tree between two readings.
    struct RecentLoad {
        double percent = 0;
        std::string busiest;

        bool operator==(const RecentLoad&) const = default;
    };

    static constexpr std::string_view processTableColumns = "pid=,ppid=,%cpu=,rss=,comm=";

    // The terminal server's panes; empty when it cannot be asked.
    std::function<std::vector<SessionPane>()> panes{};
    // The overview reading's pane source, which answers a recent pane list when the server does not.
    std::function<std::vector<SessionPane>()> panesOrLastAnswer{};
    // The pane's shell process as the terminal server names it.
    std::function<std::optional<std::int64_t>(const std::string& paneID)> shellPID{};
    std::shared_ptr<ProcessRunner> processes{};
    MetadataStore store{""};
    std::shared_ptr<PaneLoads> cache = std::make_shared<PaneLoads>();
    std::function<Date()> now = [] { return Date::now(); };
    // Processor times of the given processes; the kernel's process table by default.
    std::function<CpuReading(const std::vector<int>& pids)> readCpu = [](const std::vector<int>& pids) {
        return readProcessTimes("/proc", pids);
    };
    // How long `ps` may take before it is stopped and the table is read as empty. It answers within
    // a second even with thousands of processes; half a minute ends a hang without failing a
    // snapshot on a machine busy with agents.
    std::chrono::milliseconds processTableTimeLimit = std::chrono::seconds(30);

    std::vector<SessionOverview> sessionOverviews() const;
    // Root process id -> (CPU percent, megabytes) of its tree.
    std::map<int, std::pair<double, std::int64_t>> usage(const std::vector<int>& ofProcesses) const;
    // Pane current path -> load, only for trees busy for at least the patience of PaneLoad.
    std::map<std::string, PaneLoad> paneLoads() const;
    bool sessionExists(const std::string& name) const;

    // The process table's text; empty when `ps` fails or runs past its time limit.
    std::string processTable() const;

    static std::vector<ProcessSample> processSamples(std::string_view fromPS);
    static TreeUsage treeUsage(std::int64_t root, const std::vector<ProcessSample>& samples);
    // The root and every process below it.
    static std::vector<int> treeMembers(std::int64_t root, const std::vector<ProcessSample>& samples);
    // The share of processor time the members spent between two readings; none without an earlier
    // reading at least a second older. A process the earlier reading lacks counts whole when it
    // started after that reading, not at all otherwise.
    static std::optional<RecentLoad> recentLoad(const std::optional<CpuReading>& previous,
                                                const CpuReading& current, const std::vector<int>& members);
    // Reads "<procRoot>/uptime" and "<procRoot>/<pid>/stat"; processes that are gone are left out.
    static CpuReading readProcessTimes(const std::string& procRoot, const std::vector<int>& pids);
};

} // namespace corvanta
