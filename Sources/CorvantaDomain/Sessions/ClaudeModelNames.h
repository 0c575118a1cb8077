#pragma once

#include <map>
#include <string>
#include <vector>

namespace corvanta::ClaudeModelNames {

// Display names for Claude Code's model aliases, keyed by family ("opus" to "Opus 4.1"), from the
// full model identifiers the tool reports ("claude-opus-4-1-20250805"); the newest version of each
// family wins, and identifiers of another shape are skipped.
std::map<std::string, std::string> names(const std::vector<std::string>& identifiers);

} // namespace corvanta::ClaudeModelNames
