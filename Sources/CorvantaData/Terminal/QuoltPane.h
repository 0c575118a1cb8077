#pragma once

#include "CorvantaDomain/Sessions/AgentActivity.h"

#include <optional>
#include <string>

namespace corvanta {

// One agent session's pane as the terminal server shows it: the first pane of a workspace, with
// whether the agent in it has ended and what holds its terminal.
struct QuoltPane {
    std::string sessionName; // the label of the pane's workspace
    std::string paneID;
    // The pane's shell holds the terminal again, so the agent that ran there has ended.
    bool isFinished = false;
    std::optional<AgentActivity> activity;
    // The name of the first process of the foreground group.
    std::optional<std::string> foregroundCommand;
    std::string currentPath;

    bool operator==(const QuoltPane&) const = default;
};

} // namespace corvanta
