#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::GitHubRemote {

inline constexpr std::string_view host = "github.com";

// "owner/name" of a remote on the public GitHub service, read as git reads the address: its host
// exactly "github.com" (in any case), no port, no user-info except ssh's "git@", and a path of exactly
// "owner/name" (".git" optional) in GitHub's letters. https://github.com/o/n.git,
// ssh://git@github.com/o/n, git@github.com:o/n.git and github.com:o/n qualify; an address that only
// mentions GitHub, or would take git elsewhere, names no repository there.
std::optional<std::string> fullNameOfURL(std::string_view url);
std::optional<std::string> ownerOfURL(std::string_view url);
// "owner/name" of a page on GitHub's site (https://github.com/o/n/pull/1), by the same rules for its
// host and the first two pieces of its path.
std::optional<std::string> fullNameOfLink(std::string_view link);
// A URL or scp-style address rather than the bare name of a remote.
bool isURL(std::string_view remote);

} // namespace corvanta::GitHubRemote
