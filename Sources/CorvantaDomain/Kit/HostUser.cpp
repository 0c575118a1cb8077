/*
 * Looks up the running account's login name and derives the host user and workspace folder from
 * such names.
 */
#include "CorvantaDomain/Kit/HostUser.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvanta {

std::string currentLoginName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // The strings of `entry` point into `buffer`, so the name is copied into the returned string
    // before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string hostUserName(std::string_view loginName) {
    constexpr std::string_view prefix = "sandvault-";
    if (loginName.substr(0, prefix.size()) == prefix)
        loginName.remove_prefix(prefix.size());
    return std::string(loginName);
}

std::string sharedWorkspaceDirectory(std::string_view hostUser) {
    return "/home/Shared/sv-" + std::string(hostUser);
}

} // namespace corvanta
