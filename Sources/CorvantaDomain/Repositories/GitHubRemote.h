#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::GitHubRemote {

inline constexpr std::string_view host = "github.com";
inline constexpr std::string_view separators = ":/";

// "owner/name" of a remote URL on the public GitHub service, in any of the forms git accepts:
// https://github.com/o/n.git, https://user@github.com/o/n, ssh://git@github.com/o/n.git,
// git@github.com:o/n.git, github.com:o/n. The host counts only where a URL names its host.
std::optional<std::string> fullNameOfURL(std::string_view url);
std::optional<std::string> ownerOfURL(std::string_view url);
// A URL or scp-style address rather than the bare name of a remote.
bool isURL(std::string_view remote);

} // namespace corvanta::GitHubRemote
