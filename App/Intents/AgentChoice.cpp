/*
 * Translates an agent choice to its command word, shown name and kind; each two-way test treats
 * whatever is not claude as codex, so a third choice needs all three extended.
 */
#include "Intents/AgentChoice.h"

namespace corvanta {

std::string_view rawValue(AgentChoice choice) {
    return choice == AgentChoice::claude ? "claude" : "codex";
}

std::optional<AgentChoice> agentChoiceFromRawValue(std::string_view text) {
    // Matching goes through rawValue, so both directions agree; case counts.
    for (AgentChoice choice : allAgentChoices)
        if (rawValue(choice) == text)
            return choice;
    return std::nullopt;
}

std::string_view displayName(AgentChoice choice) {
    return choice == AgentChoice::claude ? "Claude Code" : "Codex";
}

AgentKind agentKind(AgentChoice choice) {
    return choice == AgentChoice::claude ? AgentKind::claudeCode : AgentKind::codexCLI;
}

} // namespace corvanta
