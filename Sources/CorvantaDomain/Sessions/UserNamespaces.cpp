/*
 * Finds out from two kernel settings whether ordinary accounts may make user namespaces, and words
 * the refusal with the command that lifts it.
 */
#include "CorvantaDomain/Sessions/UserNamespaces.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvanta {

namespace {

// The first line of a small file, or none when it cannot be read.
std::optional<std::string> firstLine(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    char buffer[64];
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    close(descriptor);
    if (count < 0)
        return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(count));
    // Without a line feed `find` gives npos and the whole text stays; an empty file gives an empty
    // text, which isn't "0".
    return text.substr(0, text.find('\n'));
}

} // namespace

std::optional<UserNamespaceLimit> userNamespaceLimit(const std::string& procSys) {
    // An empty optional never equals "0", so a kernel without this setting goes on to the next
    // check.
    if (firstLine(procSys + "/kernel/unprivileged_userns_clone") == "0")
        return UserNamespaceLimit{"this machine refuses user namespaces to ordinary accounts",
                                  "kernel.unprivileged_userns_clone",
                                  "sudo sysctl -w kernel.unprivileged_userns_clone=1"};
    // Only an exact 0 counts as a refusal; any other limit passes, however small.
    if (firstLine(procSys + "/user/max_user_namespaces") == "0")
        return UserNamespaceLimit{"this machine allows no user namespaces", "user.max_user_namespaces",
                                  "sudo sysctl -w user.max_user_namespaces=10000"};
    return std::nullopt;
}

std::optional<std::string> userNamespacesRefusal(const std::string& aside, const std::string& procSys) {
    auto limit = userNamespaceLimit(procSys);
    if (!limit)
        return std::nullopt;
    return limit->what + aside + " (" + limit->setting + " is 0); allow them with `" + limit->fix + "`";
}

} // namespace corvanta
