#pragma once

// Checks on remote URLs from outside (GitHub answers, the configuration) before they become git
// arguments, alongside the checks on names and refs in GitInput.h.

#include <string_view>

namespace corvanta::gitremoteinput {

// A URL or scp-style address that git cannot read as an option: not empty, no leading "-", no
// control characters.
bool isValidURL(std::string_view url);
// A remote as push and fetch accept it: a valid remote name, or a valid URL.
bool isValidRemote(std::string_view remote);

// The same checks, throwing GitInputError with a message for the user.
void requireURL(std::string_view url);
void requireRemote(std::string_view remote);

} // namespace corvanta::gitremoteinput
