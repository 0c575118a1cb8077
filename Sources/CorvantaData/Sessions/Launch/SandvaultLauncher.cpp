/*
 * Turns a host user name into the sandbox user's name and paths, and a shell payload into the
 * argument list that runs it there. The user, home, profile and workspace all derive from
 * `hostUser`, so they stay in step with one another. `terminalServerCommand` builds on `command`
 * and adds one word, which ties it to the order of that list.
 */
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"

#include "CorvantaDomain/Kit/HostUser.h"

namespace corvanta {

std::string SandvaultLauncher::sandboxUser() const {
    return "sandvault-" + hostUser;
}

std::string SandvaultLauncher::sandboxHome() const {
    return "/home/" + sandboxUser();
}

std::string SandvaultLauncher::sharedWorkspace() const {
    return sharedWorkspaceDirectory(hostUser);
}

std::string SandvaultLauncher::sandboxProfile() const {
    return "/var/sandvault/sandbox-" + sandboxUser() + ".sb";
}

std::vector<std::string> SandvaultLauncher::command(const std::string& payload,
                                                    const std::string& initialDirectory,
                                                    const std::string& sessionID,
                                                    const std::string& sessionName) const {
    auto shared = sharedWorkspace();
    // Never "--login": a login shell of the sandbox user would read the start files in its home, which
    // the agent writes, outside the sandbox.
    return {"sudo", "--set-home", "--user=" + sandboxUser(), "/usr/bin/env", "-i", "HOME=" + sandboxHome(),
            "USER=" + sandboxUser(), "SHELL=/bin/zsh", "TERM=xterm-256color", "COLORTERM=truecolor",
            "LANG=en_US.UTF-8", "INITIAL_DIR=" + initialDirectory, "SHARED_WORKSPACE=" + shared,
            "SV_SESSION_ID=" + sessionID, "CORVANTA_SESSION=" + sessionName,
            "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            // Git refuses repositories of another owner; everything below the workspace is trusted.
            "GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=safe.directory", "GIT_CONFIG_VALUE_0=" + shared + "/*",
            sandboxRunner, "-f", sandboxProfile(), "/bin/zsh", "-c", payload};
}

std::vector<std::string> SandvaultLauncher::terminalServerCommand(const std::string& payload,
                                                                  const std::string& initialDirectory,
                                                                  const std::string& sessionID,
                                                                  const std::string& sessionName) const {
    auto words = command(payload, initialDirectory, sessionID, sessionName);
    // The last three words are `/bin/zsh`, `-c` and the payload, so the new word lands after the
    // profile path, among the runner's own arguments, and makes 26 words. Adding words at the end
    // of `command` would shift it into the wrong place.
    words.insert(words.end() - 3, terminalServerWord);
    return words;
}

} // namespace corvanta
