/*
 * Gives each agent kind its stored word, display name and icon names, and reads the stored word
 * back from JSON. The raw value is what gets saved, so changing it makes existing records fail to
 * load.
 */
#include "CorvantaDomain/Sessions/AgentKind.h"

namespace corvanta {

// Whatever is not claudeCode counts as Codex, here and in the name functions below, so a third
// kind would need its own branch in each.
std::string_view rawValue(AgentKind kind) {
    return kind == AgentKind::claudeCode ? "claude" : "codex";
}

std::optional<AgentKind> agentKindFromRawValue(std::string_view text) {
    if (text == "claude")
        return AgentKind::claudeCode;
    if (text == "codex")
        return AgentKind::codexCLI;
    return std::nullopt;
}

std::string_view displayName(AgentKind kind) {
    return kind == AgentKind::claudeCode ? "Claude" : "Codex";
}

std::string_view iconAssetName(AgentKind kind) {
    return kind == AgentKind::claudeCode ? "agent-claude" : "agent-codex";
}

std::string_view connectedIconAssetName(AgentKind kind) {
    return kind == AgentKind::claudeCode ? "agent-claude" : "agent-codex-colour";
}

Json toJson(AgentKind kind) {
    return Json(std::string(rawValue(kind)));
}

AgentKind agentKindFromJson(const Json& value) {
    auto text = json::asString(value, "agent kind");
    auto kind = agentKindFromRawValue(text);
    if (!kind)
        throw JsonError("Unknown agent kind \"" + text + "\"");
    return *kind;
}

} // namespace corvanta
