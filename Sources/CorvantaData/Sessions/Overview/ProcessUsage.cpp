/*
 * Measures what the process trees under the terminal panes use. One `ps` table gives the parent
 * links, from which the tree below each pane's shell is walked and its memory and processor shares
 * summed. The load of a pane is worked out differently: processor times from the proc files are
 * compared with the previous reading held in the cache, and only a load that stays high long
 * enough is reported. Values that cannot be read are left out or count as nothing.
 */
#include "CorvantaData/Sessions/Overview/ProcessUsage.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace corvanta {

namespace {

// The whole text must be the number: `12` passes, while `12k`, a leading space and an empty text
// all give none.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Parsed with a point as the decimal mark whatever the locale; like the integer form, it refuses
// trailing text.
std::optional<double> decimalNumber(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Trailing slashes are dropped first, so `/usr/bin/` gives `bin`; a lone `/` stays as it is, and a
// name without a slash comes back whole.
std::string lastComponent(const std::string& path) {
    auto trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed == "/" ? trimmed : trimmed.substr(slash + 1);
}

// Depth-first over the children of each visited process, in table order.
template <class Visit>
void walkTree(std::int64_t root, const std::vector<ProcessUsage::ProcessSample>& samples, Visit&& visit) {
    // Indexing by parent once spares a search of the whole table for every process. The pointers
    // lead into `samples`, which must not change during the walk. The root is never passed to
    // `visit`, so callers account for it themselves.
    std::unordered_map<std::int64_t, std::vector<const ProcessUsage::ProcessSample*>> children;
    for (const auto& sample : samples)
        children[sample.parent].push_back(&sample);
    std::vector<std::int64_t> stack{root};
    std::unordered_set<std::int64_t> visited;
    while (!stack.empty()) {
        auto pid = stack.back();
        stack.pop_back();
        // Guards against loops in the parent links, such as a process listed as its own parent,
        // which would otherwise keep the walk going for ever.
        if (!visited.insert(pid).second)
            continue;
        auto found = children.find(pid);
        if (found == children.end())
            continue;
        for (const auto* child : found->second) {
            if (visited.contains(child->pid))
                continue;
            visit(*child);
            stack.push_back(child->pid);
        }
    }
}

std::optional<std::string> readSmallFile(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from hanging on a pipe without a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    while (true) {
        // Read until the end instead of asking for the size first, since proc files report a size
        // of zero. A signal only repeats the read; any other error ends it with the text gathered
        // so far.
        auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        // Checked after each block is added, so the text may pass 65536 bytes by up to one buffer.
        // A longer file is cut short, not refused.
        if (text.size() > 65536)
            break;
    }
    ::close(fd);
    return text;
}

} // namespace

// Reads lines of pid, parent, processor percent, resident kilobytes and command, so the columns
// asked of `ps` must keep that order. For example `12 1 0.5 2048 /opt/my tool` gives pid 12,
// parent 1, 0.5 percent, 2048 KB and the command `/opt/my tool`.
std::vector<ProcessUsage::ProcessSample> ProcessUsage::processSamples(std::string_view fromPS) {
    std::vector<ProcessSample> samples;
    std::size_t start = 0;
    // The `<=` admits one last pass at the very end of the text; an empty line there has no fields
    // and is dropped.
    while (start <= fromPS.size()) {
        auto end = fromPS.find('\n', start);
        if (end == std::string_view::npos)
            end = fromPS.size();
        auto line = fromPS.substr(start, end - start);
        start = end + 1;
        std::vector<std::string_view> fields;
        std::size_t at = 0;
        // Only the first four columns are split at spaces. What follows them is the command, whose
        // own spaces must survive.
        while (fields.size() < 4) {
            at = line.find_first_not_of(' ', at);
            if (at == std::string_view::npos)
                break;
            auto space = line.find(' ', at);
            fields.push_back(
                line.substr(at, space == std::string_view::npos ? line.size() - at : space - at));
            at = space == std::string_view::npos ? line.size() : space;
        }
        if (fields.size() < 4)
            continue;
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            continue;
        auto command = line.substr(at);
        auto pid = decimalInteger(fields[0]);
        auto parent = decimalInteger(fields[1]);
        auto cpu = decimalNumber(fields[2]);
        auto resident = decimalInteger(fields[3]);
        // Also drops a heading line, whose column names are not numbers.
        if (!pid || !parent || !cpu || !resident)
            continue;
        samples.push_back(ProcessSample{*pid, *parent, *cpu, *resident, std::string(command)});
    }
    return samples;
}

ProcessUsage::TreeUsage ProcessUsage::treeUsage(std::int64_t root,
                                                const std::vector<ProcessSample>& samples) {
    double cpu = 0;
    std::int64_t kilobytes = 0;
    std::optional<std::string> busiest;
    double best = 0;
    auto rootSample =
        std::find_if(samples.begin(), samples.end(), [&](const auto& s) { return s.pid == root; });
    // A root missing from the table adds nothing itself, yet the children that name it as parent
    // are still counted.
    if (rootSample != samples.end()) {
        cpu = rootSample->cpuPercent;
        kilobytes = rootSample->residentKilobytes;
        busiest = rootSample->command;
        best = rootSample->cpuPercent;
    }
    walkTree(root, samples, [&](const ProcessSample& child) {
        kilobytes += child.residentKilobytes;
        cpu += child.cpuPercent;
        // The comparison is strict, so on a tie the process met first, starting with the root,
        // keeps its place as the busiest.
        if ((!busiest && child.cpuPercent > 0) || child.cpuPercent > best) {
            busiest = child.command;
            best = child.cpuPercent;
        }
    });
    // Divided after summing, so that small processes are not rounded away: 1000 KB and 1100 KB
    // give 2 MB together, but 0 and 1 if divided one by one.
    return TreeUsage{cpu, kilobytes / 1024, busiest ? lastComponent(*busiest) : ""};
}

std::vector<int> ProcessUsage::treeMembers(std::int64_t root, const std::vector<ProcessSample>& samples) {
    // The root comes first and is included even when the table does not list it.
    std::vector<int> members{static_cast<int>(root)};
    walkTree(root, samples,
             [&](const ProcessSample& child) { members.push_back(static_cast<int>(child.pid)); });
    return members;
}

std::optional<ProcessUsage::RecentLoad> ProcessUsage::recentLoad(const std::optional<CpuReading>& previous,
                                                                 const CpuReading& current,
                                                                 const std::vector<int>& members) {
    if (!previous)
        return std::nullopt;
    // Two readings less than a second apart give no load; this also rules out a division by zero
    // and an uptime that went backwards.
    double elapsed = current.uptime - previous->uptime;
    if (elapsed < 1)
        return std::nullopt;
    RecentLoad load;
    double best = 0;
    std::set<int> counted;
    for (int pid : members) {
        if (!counted.insert(pid).second)
            continue;
        auto now = current.processes.find(pid);
        if (now == current.processes.end())
            continue;
        double spent = 0;
        auto before = previous->processes.find(pid);
        // A pid can be reused, so the difference is taken only when the start times match as well.
        // A process started since the previous reading counts with all its time. An older one
        // missing from that reading counts as zero, because nobody knows when its time was spent.
        if (before != previous->processes.end() && before->second.startedAt == now->second.startedAt)
            spent = now->second.cpuSeconds - before->second.cpuSeconds;
        else if (now->second.startedAt >= previous->uptime)
            spent = now->second.cpuSeconds;
        spent = std::max(spent, 0.0);
        // Processes add up, so the sum can pass 100: 3 seconds of processor time within 2 elapsed
        // seconds is 150 percent.
        load.percent += spent / elapsed * 100;
        // The busiest is the one that spent the most time in this interval; its name stays unset
        // when none spent anything.
        if (spent > best) {
            best = spent;
            load.busiest = now->second.name;
        }
    }
    return load;
}

CpuReading ProcessUsage::readProcessTimes(const std::string& procRoot, const std::vector<int>& pids) {
    CpuReading reading;
    // The proc files count in clock ticks; 100 per second is assumed when the system does not say.
    auto ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (ticks <= 0)
        ticks = 100;
    if (auto uptime = readSmallFile(procRoot + "/uptime")) {
        // The first number is the seconds since boot, the same clock as the start times below,
        // which lets recentLoad compare the two. Text that is not a number gives 0.
        auto space = uptime->find(' ');
        reading.uptime = decimalNumber(std::string_view(*uptime).substr(0, space)).value_or(0);
    }
    for (int pid : pids) {
        // A process may have ended since the table was taken; it is then left out of the reading.
        auto stat = readSmallFile(procRoot + "/" + std::to_string(pid) + "/stat");
        if (!stat)
            continue;
        // The name stands in parentheses and may hold spaces and parentheses of its own.
        auto open = stat->find('(');
        auto close = stat->rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::vector<std::string_view> fields;
        std::string_view rest = std::string_view(*stat).substr(close + 1);
        std::size_t at = 0;
        while ((at = rest.find_first_not_of(" \n", at)) != std::string_view::npos) {
            auto end = rest.find_first_of(" \n", at);
            fields.push_back(rest.substr(at, end == std::string_view::npos ? rest.size() - at : end - at));
            at = end == std::string_view::npos ? rest.size() : end;
        }
        // After the name: state is field 3 of the line, utime 14, stime 15, starttime 22.
        if (fields.size() < 20)
            continue;
        // The list begins with field 3, so field n stands at index n - 3: 14 at 11, 15 at 12 and
        // 22 at 19.
        auto user = decimalInteger(fields[11]);
        auto system = decimalInteger(fields[12]);
        auto started = decimalInteger(fields[19]);
        if (!user || !system || !started)
            continue;
        // At 100 ticks a second, 250 user and 50 system ticks make 3 seconds.
        reading.processes[pid] = ProcessCpuTime{static_cast<double>(*started) / ticks,
                                                static_cast<double>(*user + *system) / ticks,
                                                stat->substr(open + 1, close - open - 1)};
    }
    return reading;
}

// A failed run and an exception both give an empty table, which parses to no samples, so callers
// need no error path of their own.
std::string ProcessUsage::processTable() const {
    try {
        auto result = processes->run({"ps", "-axo", std::string(processTableColumns)}, std::nullopt, {},
                                     std::nullopt, {}, processTableTimeLimit);
        return result.succeeded() ? result.standardOutput : "";
    } catch (...) {
        return "";
    }
}

std::vector<SessionOverview> ProcessUsage::sessionOverviews() const {
    auto listed = panes();
    auto samples = processSamples(processTable());
    auto versions = store.load().agentVersions;
    std::vector<SessionOverview> overviews;
    std::set<std::string> seen;
    for (const auto& pane : listed) {
        // A session with several panes is listed once, measured by its first pane.
        if (!seen.insert(pane.sessionName).second)
            continue;
        TreeUsage sums;
        // A pane whose shell is not found is still listed, with the usage a TreeUsage starts with.
        if (auto shell = shellPID(pane.paneID))
            sums = treeUsage(*shell, samples);
        auto version = versions.find(pane.sessionName);
        overviews.push_back(SessionOverview{
            pane.sessionName, pane.currentPath, sums.cpuPercent, sums.megabytes,
            version == versions.end() ? std::nullopt : std::optional<std::string>(version->second)});
    }
    return overviews;
}

std::map<int, std::pair<double, std::int64_t>>
ProcessUsage::usage(const std::vector<int>& ofProcesses) const {
    // One table serves all the processes asked for, and an empty request does not run `ps`. Each
    // pid gets an entry, zero when neither it nor a child is in the table.
    std::map<int, std::pair<double, std::int64_t>> answer;
    if (ofProcesses.empty())
        return answer;
    auto samples = processSamples(processTable());
    for (int pid : ofProcesses) {
        auto sums = treeUsage(pid, samples);
        answer[pid] = {sums.cpuPercent, sums.megabytes};
    }
    return answer;
}

std::map<std::string, PaneLoad> ProcessUsage::paneLoads() const {
    std::map<std::string, PaneLoad> answer;
    auto listed = panesOrLastAnswer();
    // Returns before the cache is touched, so an empty list leaves the remembered loads as they
    // are.
    if (listed.empty())
        return answer;
    auto samples = processSamples(processTable());

    // Holds pointers into `listed`, which must stay unchanged until the loop below is done.
    std::vector<std::pair<const SessionPane*, std::vector<int>>> trees;
    std::vector<int> everyMember;
    for (const auto& pane : listed) {
        // The shell's pid is looked up once per pane and then remembered; a pane without one is
        // left out and tried again on the next call.
        auto shell = cache->shell(pane.paneID);
        if (!shell) {
            shell = shellPID(pane.paneID);
            if (!shell)
                continue;
            cache->rememberShell(pane.paneID, *shell);
        }
        auto members = treeMembers(*shell, samples);
        everyMember.insert(everyMember.end(), members.begin(), members.end());
        trees.emplace_back(&pane, std::move(members));
    }
    // Trees may overlap, so duplicates are removed and each process is read once.
    std::sort(everyMember.begin(), everyMember.end());
    everyMember.erase(std::unique(everyMember.begin(), everyMember.end()), everyMember.end());

    // `ps` gives each process's average over its whole life, which hides a long busy stretch after a
    // long idle one; the load here is the processor time spent since the previous reading.
    auto current = readCpu(everyMember);
    // Swapping in the new reading makes it the base for the next call. Without a previous one,
    // recentLoad gives none for every pane and the answer stays empty.
    auto previous = cache->exchangeCpu(current);
    auto moment = now();
    for (const auto& [pane, members] : trees) {
        auto load = recentLoad(previous, current, members);
        if (!load)
            continue;
        bool busy = load->percent >= PaneLoad::busyPercent;
        // Called for idle panes as well as busy ones, so the cache hears when a busy stretch ends.
        // A pane is reported only when it is busy now and has been for at least
        // PaneLoad::patience.
        auto since = cache->noteLoad(pane->currentPath, busy, moment);
        if (busy && since && moment.secondsSince(*since) >= PaneLoad::patience)
            answer[pane->currentPath] = PaneLoad{load->percent, load->busiest, *since};
    }

    // Built from every listed pane, including those skipped above for want of a shell or a load.
    std::set<std::string> paths;
    for (const auto& pane : listed)
        paths.insert(pane.currentPath);
    cache->forgetAll(paths);
    return answer;
}

// Goes by panes(), not by the panesOrLastAnswer() that paneLoads uses, and compares the whole
// name.
bool ProcessUsage::sessionExists(const std::string& name) const {
    auto listed = panes();
    return std::any_of(listed.begin(), listed.end(),
                       [&](const SessionPane& pane) { return pane.sessionName == name; });
}

} // namespace corvanta
