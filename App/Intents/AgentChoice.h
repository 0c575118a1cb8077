#pragma once

#include "CorvantaDomain/Sessions/AgentKind.h"

#include <array>
#include <optional>
#include <string_view>

namespace corvanta {

// The agent an intent may start, as the command line offers it.
enum class AgentChoice { claude, codex };

inline constexpr std::array<AgentChoice, 2> allAgentChoices{AgentChoice::claude, AgentChoice::codex};
inline constexpr std::string_view agentChoiceTypeName = "Agent";

// "claude" or "codex".
std::string_view rawValue(AgentChoice choice);
std::optional<AgentChoice> agentChoiceFromRawValue(std::string_view text);
// "Claude Code" or "Codex".
std::string_view displayName(AgentChoice choice);
AgentKind agentKind(AgentChoice choice);

} // namespace corvanta
