#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"

#include "CorvantaDomain/Kit/Base64.h"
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

std::string SandvaultLauncher::loginShellSafe(const std::string& payload) {
    // sudo --login hands its words to the login shell with every character but letters, digits, "_",
    // "-" and "$" escaped: a "$" there still expands in the wrong shell and an escaped line feed
    // vanishes. Such a payload travels as base64, which that shell leaves alone.
    if (payload.find_first_of("$\n") == std::string::npos) {
        return payload;
    }
    return "eval \"$(print -rn -- " + base64::encode(std::string_view(payload)) + " | base64 -d)\"";
}

std::vector<std::string> SandvaultLauncher::command(const std::string& payload,
                                                    const std::string& initialDirectory,
                                                    const std::string& sessionID,
                                                    const std::string& sessionName) const {
    auto shared = sharedWorkspace();
    return {"sudo", "--login", "--set-home", "--user=" + sandboxUser(), "/usr/bin/env", "-i",
            "HOME=" + sandboxHome(), "USER=" + sandboxUser(), "SHELL=/bin/zsh", "TERM=xterm-256color",
            "COLORTERM=truecolor", "LANG=en_US.UTF-8", "INITIAL_DIR=" + initialDirectory,
            "SHARED_WORKSPACE=" + shared, "SV_SESSION_ID=" + sessionID, "CORVANTA_SESSION=" + sessionName,
            "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            // Git refuses repositories of another owner; everything below the workspace is trusted.
            "GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=safe.directory", "GIT_CONFIG_VALUE_0=" + shared + "/*",
            sandboxRunner, "-f", sandboxProfile(), "/bin/zsh", "-c", loginShellSafe(payload)};
}

} // namespace corvanta
