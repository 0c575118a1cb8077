#pragma once

#include "CorvantaUI/Styles/NamedColour.h"

#include <optional>
#include <string>

namespace corvanta::ChecksStyle {

// GitHub's words for a pull request turned into the icons, colours and help texts every view shows.
// Words are compared exactly, letter case included.

inline constexpr const char* checksOcticonName = "octicon-dot-fill";
inline constexpr const char* commentOcticonName = "octicon-comment";

// The checks dot: "SUCCESS" green, "FAILURE" red, anything else (pending, empty) orange.
NamedColour colour(const std::string& rollupState);

std::string stateOcticonName(const std::string& state, bool isDraft, bool isQueued);
NamedColour stateColour(const std::string& state, bool isDraft, bool isQueued);

std::optional<std::string> reviewOcticonName(const std::string& decision);
NamedColour reviewColour(const std::string& decision);
std::string reviewHelp(const std::string& decision);

std::optional<std::string> mergeableOcticonName(const std::string& mergeable);
NamedColour mergeableColour(const std::string& mergeable);
std::string mergeableHelp(const std::string& mergeable);

// A review bot's display name for its login; any other login without "[bot]".
std::string authorDisplayName(const std::string& login);

} // namespace corvanta::ChecksStyle
