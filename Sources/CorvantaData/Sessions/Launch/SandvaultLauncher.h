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
    // The runner's word for a command that works with the terminal server: it runs among the
    // server's processes (the agents'), whose sandbox outlives the command, not in one of its own.
    static constexpr const char* terminalServerWord = "--terminal-server";

    // The 25 command words that run `payload` with "/bin/zsh -c" as the sandbox user, in a sandbox of
    // its own that ends with the command. No shell runs before the sandbox is in place: sudo starts
    // env, env the runner, the runner bubblewrap, and only inside does zsh read the start files that
    // the agent writes. Each word is one argument and the payload one argument of zsh, passed on
    // unchanged, so a caller that puts paths into a payload quotes them itself (`shellQuoted`).
    // `sessionID` is a fresh UUID per call, except for a pane attach, which passes the pane ID as
    // both the ID and the name.
    std::vector<std::string> command(const std::string& payload, const std::string& initialDirectory,
                                     const std::string& sessionID, const std::string& sessionName) const;

    // The same words with `terminalServerWord` for the runner: the quolt commands that start, ask or
    // attach to the terminal server, which must see the agents' processes as the server does.
    std::vector<std::string> terminalServerCommand(const std::string& payload,
                                                   const std::string& initialDirectory,
                                                   const std::string& sessionID,
                                                   const std::string& sessionName) const;

    bool operator==(const SandvaultLauncher&) const = default;
};

} // namespace corvanta
