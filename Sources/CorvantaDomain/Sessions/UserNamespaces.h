#pragma once

#include <optional>
#include <string>

namespace corvanta {

// The kernel setting that keeps an ordinary account from making user namespaces, which bubblewrap
// needs.
struct UserNamespaceLimit {
    std::string what;    // how the machine refuses them, "this machine …"
    std::string setting; // the sysctl that is 0
    std::string fix;     // the command that allows them
};

// Reads the settings under `procSys` ("/proc/sys" outside the tests) without blocking on a FIFO; a
// setting that is missing or unreadable allows them.
std::optional<UserNamespaceLimit> userNamespaceLimit(const std::string& procSys = "/proc/sys");

// The reason user namespaces are refused, worded "<what><aside> (<setting> is 0); allow them with
// `<fix>`", or none when they are allowed.
std::optional<std::string> userNamespacesRefusal(const std::string& aside = "",
                                                 const std::string& procSys = "/proc/sys");

} // namespace corvanta
