#pragma once

// One pane as the server sees it: tmux's facts, the options quolt keeps on it, and its agent.

#include "quolt/AgentJudgement.h"
#include "quolt/ProcessTable.h"
#include "quolt/TmuxServer.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta::quolt {

struct PaneRow {
    std::string workspaceID;
    std::string paneID;
    pid_t shellPID = 0;
    double lastOutputAt = 0;
    std::string label;       // the workspace's label
    std::string sessionName; // the workspace's CORVANTA_SESSION, naming its hook event file
    std::optional<DeclaredStatus> declared;
    std::string eventsDirectory;
};

// The tmux format of one row, fields split by tabs; the window name comes last as it may hold tabs.
extern const char* const paneRowFormat;
std::vector<PaneRow> parsePaneRows(std::string_view output);

// Every pane of the server, in workspace order; none when it holds no workspace. Throws when it is down.
std::vector<PaneRow> listPanes(const TmuxServer& server);
// One pane; throws QuoltError "pane … not found" when there is none.
PaneRow findPane(const TmuxServer& server, const std::string& paneID);

struct ForegroundFacts {
    std::optional<ProcessFacts> shell;
    pid_t group = 0;
    std::vector<ProcessFacts> processes;
    bool shellInForeground() const { return !shell || group <= 0 || group == shell->pid; }
};
ForegroundFacts foregroundOf(pid_t shellPID, ProcessIndex* index = nullptr);

AgentFacts observeAgent(const PaneRow& row, double now, ProcessIndex* index = nullptr);
std::optional<HookEvent> readHookEvent(const std::string& eventsDirectory, const std::string& sessionName);

// "${SHARED_WORKSPACE:-<the host user's shared workspace>}/corvanta/events", as the hook script writes.
std::string defaultEventsDirectory();

double nowSeconds();

} // namespace corvanta::quolt
