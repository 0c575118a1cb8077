#pragma once

#include "CorvantaDomain/Sessions/AgentActivity.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// What the session rules read of one terminal-server pane.
struct SessionPane {
    std::string sessionName; // the label of the pane's workspace
    std::string paneID;
    bool isFinished = false; // the agent that ran in the pane has ended
    std::optional<AgentActivity> activity;
    std::string currentPath;

    bool operator==(const SessionPane&) const = default;
};

// The rules' view of the terminal client's panes, in the server's order.
template <class Pane> std::vector<SessionPane> sessionPanes(const std::vector<Pane>& panes) {
    std::vector<SessionPane> views;
    views.reserve(panes.size());
    for (const auto& pane : panes)
        views.push_back(
            SessionPane{pane.sessionName, pane.paneID, pane.isFinished, pane.activity, pane.currentPath});
    return views;
}

} // namespace corvanta
