#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The file a child started with `environment` ("NAME=value" entries) runs for the command word `name`,
// found the way the C library's execvp finds it: through the environment's PATH (its default when it
// names none), the first regular file this account may run. A name with a slash is its own path. None
// where only the environment program itself can tell: a word it would read as one of its options or as
// a setting, a PATH entry that is relative, or no file found (it then reports that in its own words).
std::optional<std::string> searchedExecutable(const std::string& name,
                                              const std::vector<std::string>& environment);

} // namespace corvanta
