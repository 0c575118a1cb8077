#pragma once

#include <map>
#include <string>
#include <string_view>

namespace corvanta {

// The environment every child of the process runner gets.
namespace ProcessEnvironment {

using Variables = std::map<std::string, std::string>;

// Appended after the inherited search path, so tools in the usual folders are found even when the
// application was started with a bare PATH.
inline constexpr std::string_view pathSuffix = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// The terminal-session server's variables: a child must not think it runs inside one of its panes.
inline constexpr std::string_view removedVariables[] = {
    "QUOLT_SESSION", "QUOLT_PANE_ID", "QUOLT_SOCKET_PATH", "QUOLT_TAB_ID", "QUOLT_ENV", "QUOLT_WORKSPACE_ID"};

// The application's own environment.
Variables current();

// The application's environment with the path suffix appended, the terminal-server variables
// removed and then `merging` laid over it (the caller's value wins, also for a removed name).
Variables scrubbed(const Variables& merging);
Variables scrubbed(const Variables& application, const Variables& merging);

} // namespace ProcessEnvironment

} // namespace corvanta
