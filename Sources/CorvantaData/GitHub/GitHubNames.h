#pragma once

// Checks on outside text that becomes a gh argument or part of a REST path.

#include <string_view>

namespace corvanta::githubnames {

// An owner (user or organisation) in GitHub's letters: letters, digits, "_", "." and "-", not
// beginning with "-" (which gh would read as an option).
bool isOwner(std::string_view text);
// "owner/name", the name in the same letters and neither "." nor "..".
bool isFullName(std::string_view text);
// One plain entry of a folder: not empty, no "/", not "." or "..", not beginning with "-".
bool isFolderName(std::string_view text);

} // namespace corvanta::githubnames
