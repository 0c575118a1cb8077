#pragma once

// Names of the terminal-server sessions the workbench makes: four pieces joined by "--", the
// prefix, the repository slug, the branch slug and the agent's raw value
// (corvanta--my-app--feature-login--claude).

#include "CorvantaDomain/Sessions/AgentKind.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::SessionName {

inline constexpr std::string_view prefix = "corvanta";

std::string make(std::string_view repository, std::string_view branch, AgentKind agent);
// Lower-cased, every character outside a-z and 0-9 turned into one "-", runs collapsed, ends
// trimmed; "unnamed" when nothing is left. Never empty, never holds "--".
std::string slug(std::string_view text);
bool isCorvanta(std::string_view name);
std::optional<std::string> repositorySlug(std::string_view name);
std::optional<std::string> branchSlug(std::string_view name);

} // namespace corvanta::SessionName
