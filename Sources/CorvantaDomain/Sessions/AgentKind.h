#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <array>
#include <optional>
#include <string_view>

namespace corvanta {

// The two command-line coding agents the workbench drives.
enum class AgentKind { claudeCode, codexCLI };

inline constexpr std::array<AgentKind, 2> allAgentKinds{AgentKind::claudeCode, AgentKind::codexCLI};

// "claude" or "codex": the kind's identity in records, settings and session names.
std::string_view rawValue(AgentKind kind);
std::optional<AgentKind> agentKindFromRawValue(std::string_view text);
std::string_view displayName(AgentKind kind);
std::string_view iconAssetName(AgentKind kind);
std::string_view connectedIconAssetName(AgentKind kind);

Json toJson(AgentKind kind);
// Throws JsonError unless the value is one of the raw values.
AgentKind agentKindFromJson(const Json& value);

} // namespace corvanta
