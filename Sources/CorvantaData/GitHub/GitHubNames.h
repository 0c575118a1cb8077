#pragma once

// Checks on outside text that becomes a gh argument or part of a REST path.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanta::githubnames {

// An owner (user or organisation) in GitHub's letters: letters, digits, "_", "." and "-", not
// beginning with "-" (which gh would read as an option).
bool isOwner(std::string_view text);
// "owner/name", the name in the same letters and neither "." nor "..".
bool isFullName(std::string_view text);
// One plain entry of a folder: not empty, no "/", not "." or "..", not beginning with "-".
bool isFolderName(std::string_view text);

// Owner and name of a full name, split at its first "/" with empty pieces dropped ("a/b/c" gives "a"
// and "b/c"); none unless two pieces remain.
std::optional<std::pair<std::string, std::string>> ownerAndName(std::string_view fullName);
// Every byte but the unreserved characters (letters and digits of ASCII, "-", ".", "_", "~") and "/"
// as %XX, for text that becomes part of a REST path.
std::string pathEncoded(std::string_view text);

} // namespace corvanta::githubnames
