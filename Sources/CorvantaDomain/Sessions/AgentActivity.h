#pragma once

#include <optional>
#include <string_view>

namespace corvanta {

// What the agent in a running pane is doing, as the terminal server reports it.
enum class AgentActivity { working, idle, done, blocked };

// The server's status word: "working", "idle", "done" or "blocked"
std::string_view rawValue(AgentActivity activity);
// None for an absent word or one the workbench does not know (compared exactly).
std::optional<AgentActivity> agentActivityFromQuoltStatus(std::optional<std::string_view> status);

} // namespace corvanta
