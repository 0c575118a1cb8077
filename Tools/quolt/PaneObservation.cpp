/*
 * Turns tmux's answer to one format string into rows, and a row plus /proc and a hook event file
 * into the facts an agent is judged by. listPanes and findPane ask tmux with paneRowFormat and
 * share parsePaneRows, so the format and the field positions read there must change together.
 * observeAgent then takes such a row, finds what runs in front of the pane's shell and, when that
 * is something else, looks for an agent and its last hook event. A caller with many panes can pass
 * one ProcessIndex so that /proc is scanned once.
 */
#include "quolt/PaneObservation.h"

#include "CorvantaDomain/Kit/HostUser.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::quolt {

// Twelve fields, read by position in parsePaneRows. An option that is not set on the pane comes
// out as an empty field, so the count stays the same.
const char* const paneRowFormat =
    "#{window_id}\t#{pane_id}\t#{pane_pid}\t#{window_activity}\t#{@quolt_label}\t"
    "#{@quolt_session}\t#{@quolt_agent}\t#{@quolt_status}\t#{@quolt_status_group}\t"
    "#{@quolt_status_at}\t#{@quolt_events}\t#{window_name}";

namespace {

// Splits off at most count - 1 fields and leaves the rest whole, tabs included: "a\tb\tc" with a
// count of 2 gives "a" and "b\tc". A line with too few tabs gives fewer fields, which the caller
// must check.
std::vector<std::string> splitTabs(std::string_view line, size_t count) {
    std::vector<std::string> fields;
    while (fields.size() + 1 < count) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            break;
        fields.emplace_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.emplace_back(line);
    return fields;
}

// Empty or non-numeric text reads as 0, so an unset option needs no case of its own.
long number(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

// The number behind the "@", for sorting: as text "@10" would come before "@9".
int windowNumber(const std::string& id) {
    return id.size() > 1 ? static_cast<int>(number(id.substr(1))) : 0;
}

} // namespace

std::vector<PaneRow> parsePaneRows(std::string_view output) {
    std::vector<PaneRow> rows;
    while (!output.empty()) {
        size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        auto fields = splitTabs(line, 12);
        // Lines that are not a full row are skipped rather than failing the listing; the ID checks
        // also keep malformed IDs out of the rows.
        if (fields.size() < 12 || !isWorkspaceID(fields[0]) || !isPaneID(fields[1]))
            continue;
        PaneRow row;
        row.workspaceID = fields[0];
        row.paneID = fields[1];
        row.shellPID = static_cast<pid_t>(number(fields[2]));
        row.lastOutputAt = static_cast<double>(number(fields[3]));
        // The label is kept in hex, so a tab or line break in it cannot split the row. Without
        // one, the window's name stands in.
        row.label = fields[4].empty() ? fields[11] : hexDecoded(fields[4]);
        row.sessionName = hexDecoded(fields[5]);
        // Either field alone makes a declared status; with both empty the row has none, which is
        // different from one with empty values.
        if (!fields[6].empty() || !fields[7].empty())
            row.declared = DeclaredStatus{fields[6], fields[7], static_cast<pid_t>(number(fields[8])),
                                          std::strtod(fields[9].c_str(), nullptr)};
        row.eventsDirectory = fields[10].empty() ? defaultEventsDirectory() : hexDecoded(fields[10]);
        rows.push_back(std::move(row));
    }
    // tmux lists sessions by name; workspaces keep the order they were made in.
    std::stable_sort(rows.begin(), rows.end(), [](const PaneRow& a, const PaneRow& b) {
        // Panes of one window compare equal, and the stable sort leaves them in the order tmux
        // gave.
        return windowNumber(a.workspaceID) < windowNumber(b.workspaceID);
    });
    return rows;
}

std::vector<PaneRow> listPanes(const TmuxServer& server) {
    RunResult result = server.run({"list-panes", "-a", "-F", paneRowFormat});
    // A server that is up but holds no session makes tmux fail too. That has to be told apart by
    // its message before the general failure check below, or an empty server would be reported as
    // an error.
    if (!result.succeeded() && !isServerMissing(result) &&
        (result.errors.find("no current target") != std::string::npos ||
         result.errors.find("no sessions") != std::string::npos))
        return {};
    if (isServerMissing(result) || result.status == -1)
        throw QuoltError("the server is not running (start it with `quolt server`)");
    if (!result.succeeded())
        throw QuoltError(result.errors.empty() ? "tmux failed" : result.errors);
    return parsePaneRows(result.output);
}

PaneRow findPane(const TmuxServer& server, const std::string& paneID) {
    requirePaneID(paneID);
    RunResult result = server.run({"display-message", "-p", "-t", paneID, paneRowFormat});
    if (isServerMissing(result))
        throw QuoltError("the server is not running (start it with `quolt server`)");
    auto rows = result.succeeded() ? parsePaneRows(result.output) : std::vector<PaneRow>{};
    // The row must carry the very ID asked for: a successful answer about some other pane, or one
    // that does not parse, counts as not found.
    if (rows.empty() || rows.front().paneID != paneID)
        throw QuoltError(fmt::format("pane {} not found", paneID));
    return rows.front();
}

// When the shell has ended, the result has no shell and shellInForeground() is true, so callers
// see nothing running in front. The group's processes are gathered just when another group holds
// the terminal, as that may mean a scan of /proc.
ForegroundFacts foregroundOf(pid_t shellPID, ProcessIndex* index) {
    ForegroundFacts facts;
    facts.shell = processFacts(shellPID);
    if (!facts.shell)
        return facts;
    facts.group = facts.shell->terminalGroup;
    if (!facts.shellInForeground())
        facts.processes = index ? index->group(facts.group) : processGroup(facts.group);
    return facts;
}

AgentFacts observeAgent(const PaneRow& row, double now, ProcessIndex* index) {
    AgentFacts facts;
    facts.now = now;
    facts.lastOutputAt = row.lastOutputAt;
    facts.declared = row.declared;
    ForegroundFacts foreground = foregroundOf(row.shellPID, index);
    facts.shellInForeground = foreground.shellInForeground();
    facts.foregroundGroup = foreground.group;
    if (!facts.shellInForeground) {
        for (const ProcessFacts& process : foreground.processes) {
            // The group comes leader first, so this is normally the leader's start; if the leader
            // has gone, the lowest process ID stands in.
            if (facts.foregroundStartedAt == 0)
                facts.foregroundStartedAt = process.startedAt;
            if (!facts.detectedAgent)
                facts.detectedAgent = agentToolOf(process.name, commandLine(process.pid));
        }
        // Read just while something other than the shell is in front, so an event file left by an
        // earlier agent says nothing about an idle shell.
        if (!row.sessionName.empty())
            facts.hook = readHookEvent(row.eventsDirectory, row.sessionName);
    }
    return facts;
}

std::optional<HookEvent> readHookEvent(const std::string& eventsDirectory, const std::string& sessionName) {
    // Agents write this folder: the name must stay inside it, and the file must be a plain file of ours
    // opened without following links or waiting on a FIFO.
    if (eventsDirectory.empty() || sessionName.empty() || sessionName == "." || sessionName == ".." ||
        sessionName.find('/') != std::string::npos || sessionName.find('\0') != std::string::npos)
        return std::nullopt;
    std::string path = eventsDirectory + "/" + sessionName + ".jsonl";
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<HookEvent> event;
    // Checked on the open descriptor, not the path, so the file that is checked is the file that
    // is read.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid()) {
        constexpr off_t tailSize = 8192;
        // The last event is at the end, so a long file costs no more than 8192 bytes: one of 10000
        // is read from 1808. The tail may therefore begin in the middle of a line.
        off_t start = info.st_size > tailSize ? info.st_size - tailSize : 0;
        std::string tail(static_cast<size_t>(info.st_size - start), '\0');
        ssize_t got = pread(fd, tail.data(), tail.size(), start);
        if (got > 0) {
            // The file may have shrunk since fstat; cut off the zero bytes that were not filled.
            tail.resize(static_cast<size_t>(got));
            if (auto name = lastHookEventName(tail))
                event = HookEvent{*name, static_cast<double>(info.st_mtim.tv_sec) +
                                             static_cast<double>(info.st_mtim.tv_nsec) / 1e9};
        }
    }
    close(fd);
    return event;
}

std::string defaultEventsDirectory() {
    const char* shared = std::getenv("SHARED_WORKSPACE");
    std::string base =
        shared && *shared ? std::string(shared) : sharedWorkspaceDirectory(hostUserName(currentLoginName()));
    return base + "/corvanta/events";
}

// Wall-clock time, since it is set beside file times and tmux's activity times, which count from
// the epoch; a steady clock would not compare with them.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace corvanta::quolt
