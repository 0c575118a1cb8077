#pragma once

#include <optional>
#include <string>

namespace corvanta::sandbox {

// What the runner checks before it hands over to bubblewrap. Each answers the user-facing reason
// for refusing, or none.

// The profile must be a regular file that only root can change, since it decides what every
// sandboxed command may reach. Reads it without following a link and without blocking on a FIFO.
// `trustedOwner` is root's 0 outside the tests.
struct ProfileReading {
    std::optional<std::string> text;
    std::optional<std::string> refusal;
};
ProfileReading readProfile(const std::string& path, unsigned trustedOwner = 0);

// Whether the kernel lets an ordinary account make user namespaces, as bubblewrap needs; the reason
// when it does not. `procRoot` is "/proc/sys" outside the tests.
std::optional<std::string> userNamespacesRefusal(const std::string& procRoot = "/proc/sys");

} // namespace corvanta::sandbox
