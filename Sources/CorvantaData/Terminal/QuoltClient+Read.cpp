/*
 * Turns the server's JSON answers into rows, pane lists, process facts and pane text. A snapshot
 * gives the rows, and the pane list adds a process query for each row that the shared
 * confirmations do not already settle. An unreadable snapshot throws, because nothing can be
 * listed without it, while a failed process query or pane read becomes an empty or default result
 * that callers must expect.
 */
#include "CorvantaData/Terminal/QuoltClient.h"
#include "CorvantaDomain/Json/Json.h"

namespace corvanta {

namespace {

// The answers of the server, read strictly: a required key that is missing or any value of the
// wrong type makes the whole answer unreadable (none); optional keys may be missing or null.
template <class Read>
auto decode(const std::string& text, Read read) -> std::optional<decltype(read(Json()))> {
    auto document = json::tryParse(text);
    if (!document)
        return std::nullopt;
    try {
        // The reader returns an optional itself, so the result has two layers: the outer is empty
        // for bad JSON or a wrong type, the inner when an enclosing key was absent. Callers have
        // to test both before using the value.
        return read(*document);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// The object under an optional key; none when it is missing or null.
std::optional<Json> optionalObject(const Json& object, std::string_view key) {
    if (!json::has(object, key))
        return std::nullopt;
    return json::asObject(object.at(std::string(key)), key);
}

struct SnapshotWorkspace {
    std::string workspaceID;
    std::string label;
};

struct SnapshotPane {
    std::string paneID;
    std::string workspaceID;
    std::optional<std::string> cwd;
    std::optional<std::string> foregroundCwd;
    std::optional<std::string> agent;
    std::optional<std::string> agentStatus;
};

struct Snapshot {
    std::vector<SnapshotWorkspace> workspaces;
    std::vector<SnapshotPane> panes;
};

// None inside: "result" or "snapshot" was absent.
std::optional<Snapshot> readSnapshot(const Json& document) {
    auto result = optionalObject(json::asObject(document), "result");
    if (!result)
        return std::nullopt;
    auto snapshot = optionalObject(*result, "snapshot");
    if (!snapshot)
        return std::nullopt;
    return Snapshot{json::requireArray<SnapshotWorkspace>(*snapshot, "workspaces",
                                                          [](const Json& entry) {
                                                              json::asObject(entry, "workspace");
                                                              return SnapshotWorkspace{
                                                                  json::requireString(entry, "workspace_id"),
                                                                  json::requireString(entry, "label")};
                                                          }),
                    json::requireArray<SnapshotPane>(*snapshot, "panes", [](const Json& entry) {
                        json::asObject(entry, "pane");
                        return SnapshotPane{json::requireString(entry, "pane_id"),
                                            json::requireString(entry, "workspace_id"),
                                            json::optionalString(entry, "cwd"),
                                            json::optionalString(entry, "foreground_cwd"),
                                            json::optionalString(entry, "agent"),
                                            json::optionalString(entry, "agent_status")};
                    })};
}

struct PaneProcesses {
    std::optional<std::int64_t> shellPID;
    std::optional<std::int64_t> foregroundGroupID;
    // An absent list and an empty one both end up as a holder without a process name.
    std::optional<std::vector<std::string>> foregroundProcesses; // their names
};

std::optional<PaneProcesses> readProcesses(const Json& document) {
    auto result = optionalObject(json::asObject(document), "result");
    if (!result)
        return std::nullopt;
    auto info = optionalObject(*result, "process_info");
    if (!info)
        return std::nullopt;
    return PaneProcesses{
        json::optionalInt(*info, "shell_pid"), json::optionalInt(*info, "foreground_process_group_id"),
        json::optionalArray<std::string>(*info, "foreground_processes", [](const Json& entry) {
            json::asObject(entry, "process");
            return json::requireString(entry, "name");
        })};
}

// The process-information answer of a pane; none when the command cannot run or its answer is
// unreadable.
std::optional<PaneProcesses> processesOf(const QuoltClient& client, const std::string& paneID) {
    std::string output;
    try {
        output = client.quolt({"pane", "process-info", "--pane", paneID}, true).standardOutput;
    } catch (const std::exception&) {
        // Read as an empty answer, which does not decode.
    }
    auto processes = decode(output, readProcesses);
    if (!processes || !*processes)
        return std::nullopt;
    return **processes;
}

} // namespace

// Joins panes to workspaces in the order the server lists the workspaces. A workspace without
// panes gives no row, and one with several gives only its first: for workspaces A and B with panes
// A1, B1, A2, the rows are A1 and B1, and A2 stays unseen by everything that starts from rows.
std::vector<SnapshotRow> QuoltClient::snapshotRows() const {
    auto result = quolt({"api", "snapshot"}, false);
    auto snapshot = decode(result.standardOutput, readSnapshot);
    if (!snapshot || !*snapshot)
        throw CommandError("quolt api snapshot", std::move(result));

    std::vector<SnapshotRow> rows;
    for (const auto& workspace : (*snapshot)->workspaces) {
        for (const auto& pane : (*snapshot)->panes) {
            if (pane.workspaceID != workspace.workspaceID)
                continue;
            // The foreground directory wins whenever it is present, even as an empty string; the
            // pane's own directory is next, and the path is empty when both are absent.
            rows.push_back({workspace.label, workspace.workspaceID, pane.paneID,
                            pane.foregroundCwd.value_or(pane.cwd.value_or("")), pane.agent,
                            agentActivityFromQuoltStatus(pane.agentStatus)});
            break;
        }
    }
    return rows;
}

// Costs one snapshot plus one process query for each row not yet confirmed, and keeps the order of
// the rows. An error from the snapshot passes through to the caller.
std::vector<QuoltPane> QuoltClient::panes() const {
    std::vector<QuoltPane> panes;
    for (const auto& row : snapshotRows()) {
        // An agent that took its pane over keeps it while the server still sees an agent there.
        if (row.agent && confirmations->contains(row.paneID)) {
            // No query is made here, so the process name is left out even though an agent is
            // running. Once the snapshot stops reporting an agent, the pane falls through to the
            // query again, although its id stays confirmed.
            panes.push_back(
                {row.sessionName, row.paneID, false, row.activity, std::nullopt, row.currentPath});
            continue;
        }
        auto holder = foreground(row.paneID);
        if (row.agent && !holder.shellInForeground)
            confirmations->insert(row.paneID);
        panes.push_back({row.sessionName, row.paneID, holder.shellInForeground, row.activity,
                         holder.processName, row.currentPath});
    }
    return panes;
}

// Decides who holds the pane's terminal. An unreadable answer gives "not the shell" without a
// name, and a readable one without a foreground group counts as the shell.
QuoltClient::Foreground QuoltClient::foreground(const std::string& paneID) const {
    auto processes = processesOf(*this, paneID);
    if (!processes)
        return {false, std::nullopt};
    if (!processes->foregroundGroupID)
        return {true, std::nullopt};
    Foreground holder;
    // The shell is in front exactly when its process id is also the foreground group's: shell 100
    // with group 100 is the shell, shell 100 with group 240 is another program. A missing shell id
    // never equals a present group, so that also reads as not the shell.
    holder.shellInForeground = processes->shellPID == processes->foregroundGroupID;
    if (processes->foregroundProcesses && !processes->foregroundProcesses->empty())
        holder.processName = processes->foregroundProcesses->front();
    return holder;
}

// None means either that the query failed or that its answer carried no shell id; the two are not
// told apart.
std::optional<std::int64_t> QuoltClient::shellPID(const std::string& paneID) const {
    auto processes = processesOf(*this, paneID);
    return processes ? processes->shellPID : std::nullopt;
}

std::optional<std::string> QuoltClient::readPane(const std::string& paneID, std::int64_t lines) const {
    try {
        auto result = quolt({"pane", "read", paneID, "--source", "recent-unwrapped", "--lines",
                             std::to_string(lines), "--format", "text"},
                            true);
        // A command that ran but failed and one that threw both end as none, so empty text means
        // the pane was read and had nothing to show.
        if (result.succeeded())
            return std::move(result.standardOutput);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::string> QuoltClient::readOutput(const std::string& sessionName, std::int64_t lines) const {
    std::vector<SnapshotRow> rows;
    try {
        rows = snapshotRows();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Only the first row with this name is tried; if its pane cannot be read the answer is none,
    // even when a later row shares the name.
    for (const auto& row : rows)
        if (row.sessionName == sessionName)
            return readPane(row.paneID, lines);
    return std::nullopt;
}

} // namespace corvanta
