#pragma once

// Comparing the version texts external tools print ("2.0.1 (Claude Code)", "1.2.3-beta4").

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvanta::ToolVersion {

// Whether `version` is older than `other`, component by component; a version that is a prefix of
// the other is older (1.2 is older than 1.2.0).
bool isOlder(std::string_view version, std::string_view other);

// The numeric components: the text split at full stops (empty pieces dropped), each piece reduced to
// its number characters; a piece gives 0 unless those are ASCII digits that fit 64 bits.
std::vector<std::int64_t> components(std::string_view version);

} // namespace corvanta::ToolVersion
