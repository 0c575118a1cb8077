#pragma once

#include "CorvantaData/Platform/WorkspacePaths.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The shared "session-defaults" file through which the system publishes its launch choices to tools
// outside it: "key=value" lines in character-code order, each ended by a line feed.
namespace SessionDefaults {

struct Choice {
    std::string key;
    std::string value;

    bool operator==(const Choice&) const = default;
};

inline constexpr std::string_view fileName = "session-defaults";
// Agents may replace the file; a larger one is not read (the system's own lines take a few hundred
// bytes).
inline constexpr std::size_t byteLimit = 1u << 20;

std::string filePath(const WorkspacePaths& paths);
// The file's new text: the current lines whose keys are not chosen anew, then the choices, sorted.
// A line feed or carriage return inside a key or value becomes a space, since it would start a line
// of its own.
std::string mergedText(const std::optional<std::string>& current, const std::vector<Choice>& choices);

} // namespace SessionDefaults

// Rewrites the file with the choices merged in; a failure is ignored.
void publishSessionChoices(const WorkspacePaths& paths, const std::vector<SessionDefaults::Choice>& choices);

} // namespace corvanta
