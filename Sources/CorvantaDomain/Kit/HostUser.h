#pragma once

#include <string>
#include <string_view>

namespace corvanta {

// The running account's login name, from the user database (falls back to $USER).
std::string currentLoginName();
// The host user of a login name: the name with one leading "sandvault-" removed.
std::string hostUserName(std::string_view loginName);
// The sandbox tool's shared workspace of a host user: "/home/Shared/sv-<host>".
std::string sharedWorkspaceDirectory(std::string_view hostUser);

} // namespace corvanta
