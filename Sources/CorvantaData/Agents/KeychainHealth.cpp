/*
 * Turns the output of a login-keychain probe into advice for the user: the status is taken from
 * the last non-empty line, and one status alone yields a repair text with the sandbox user's name
 * and home filled in.
 */
#include "CorvantaData/Agents/KeychainHealth.h"

#include "CorvantaDomain/Kit/TextCharacters.h"

namespace corvanta::KeychainHealth {

std::optional<std::string> advice(std::string_view probeOutput, std::string_view sandboxUser,
                                  std::string_view sandboxHome) {
    // Empty lines are passed over, so a status followed by blank lines is still found; output
    // without any text leaves this unset.
    std::optional<std::string_view> last;
    for (auto line : characters::lines(probeOutput))
        if (!line.empty())
            last = line;
    if (!last || characters::trimmingSpacesAndTabs(*last) != "legacy-locked")
        return std::nullopt;
    return "The sandbox user's login keychain no longer opens with the password sandvault gave it, which "
           "macOS "
           "26.6 does to it on a reboot (dunmarrow/sandvault#206), so every agent launch raises a keychain "
           "password dialog and Claude Code's credentials cannot move to sandvault's own keychain. To put it "
           "right by hand, on the host: run `sv build --rebuild`, remove the old keychain with `sudo "
           "--user=" +
           std::string(sandboxUser) + " /bin/zsh -c 'rm " + std::string(sandboxHome) +
           "/Library/Keychains/login.keychain-db'`, then run `sv claude` and sign in again.";
}

} // namespace corvanta::KeychainHealth
