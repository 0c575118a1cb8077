#pragma once

#include <optional>
#include <string>

namespace corvanta {

// The kernel setting that keeps an ordinary account from making user namespaces, which bubblewrap
// needs; the callers word the reason their own way.
struct UserNamespaceLimit {
    std::string what;    // how the machine refuses them, "this machine …"
    std::string setting; // the sysctl that is 0
    std::string fix;     // the command that allows them
};

// Reads the settings under `procSys` ("/proc/sys" outside the tests) without blocking on a FIFO; a
// setting that is missing or unreadable allows them.
std::optional<UserNamespaceLimit> userNamespaceLimit(const std::string& procSys = "/proc/sys");

} // namespace corvanta
