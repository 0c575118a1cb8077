#pragma once

#include "CorvantaDomain/Sessions/AgentActivity.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaDomain/Sessions/SessionStatus.h"

#include <optional>
#include <string>

namespace corvanta {

// One agent session of the terminal server, as it lives in a worktree.
struct AgentSession {
    std::string name{};               // the server's session name; the session's identity
    std::optional<AgentKind> agent{}; // absent when the name does not end with an agent's raw value
    SessionStatus status = SessionStatus::running;
    std::optional<std::string> paneID{};
    std::optional<AgentActivity> activity{};
    std::optional<std::string> version{}; // of the agent tool, as recorded for the session

    const std::string& id() const { return name; }

    bool operator==(const AgentSession&) const = default;
};

} // namespace corvanta
