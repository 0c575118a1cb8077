#pragma once

#include <string>
#include <vector>

namespace corvanta {

// Runs shell payloads as the sandbox user that the sandbox tool prepared for the host user: through
// sudo, in a clean fixed environment, inside the sandbox profile. Pure; it runs nothing itself.
struct SandvaultLauncher {
    // The login name of the person using the application, without the sandbox prefix.
    std::string hostUser;

    std::string sandboxUser() const;     // "sandvault-<host>"
    std::string sandboxHome() const;     // "/home/sandvault-<host>"
    std::string sharedWorkspace() const; // "/home/Shared/sv-<host>"
    std::string sandboxProfile() const;  // "/var/sandvault/sandbox-sandvault-<host>.sb"

    // The sandbox runner (Tools/sandbox) as scripts/setup-sandbox.sh installs it, root-owned: it
    // reads the profile and runs the rest of the words under bubblewrap.
    static constexpr const char* sandboxRunner = "/usr/local/libexec/corvanta-sandbox";

    // The 26 command words that run `payload` with "/bin/zsh -c" as the sandbox user. Each word is
    // one argument and the payload one argument of zsh, so a caller that puts paths into a payload
    // quotes them itself (`shellQuoted`); a payload holding "$" or a line feed is wrapped by
    // `loginShellSafe` so that it reaches zsh unchanged. `sessionID` is a fresh UUID per call,
    // except for a pane attach, which passes the pane ID as both the ID and the name.
    std::vector<std::string> command(const std::string& payload, const std::string& initialDirectory,
                                     const std::string& sessionID, const std::string& sessionName) const;

    // `payload` as sudo's login shell passes it on unchanged to the zsh inside the sandbox.
    static std::string loginShellSafe(const std::string& payload);

    bool operator==(const SandvaultLauncher&) const = default;
};

} // namespace corvanta
