#pragma once

#include "CorvantaDomain/Sessions/AgentActivity.h"

#include <optional>
#include <string>

namespace corvanta {

// One workspace of the terminal server with its first pane.
struct SnapshotRow {
    std::string sessionName; // the workspace's label: the session name it was created with
    std::string workspaceID;
    std::string paneID;
    // The foreground process's working directory, else the shell's, else empty.
    std::string currentPath;
    std::optional<std::string> agent; // the agent tool the server sees in the pane
    std::optional<AgentActivity> activity;

    bool operator==(const SnapshotRow&) const = default;
};

} // namespace corvanta
