/*
 * Checks that the sandbox can start and words the first obstacle as a message. `problem` takes
 * user, profile and paths from the launcher and puts its questions to a `Probe`, whose functions
 * can be replaced; `Probe::system` fills them with real system calls. All the functions must be
 * set, since `problem` calls them without testing for an empty one.
 */
#include "CorvantaData/Sessions/Launch/SandboxSetup.h"

#include "CorvantaDomain/Sessions/UserNamespaces.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta {

SandboxSetup::Probe SandboxSetup::Probe::system() {
    Probe probe;
    probe.userExists = [](const std::string& user) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* result = nullptr;
        // An unknown user also returns 0 but leaves `result` null, so both tests are needed. An
        // entry too big for the buffer returns an error and counts as no user.
        return getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &result) == 0 && result;
    };
    probe.isFile = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    probe.isExecutable = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    probe.namespacesRefusal = [] { return userNamespacesRefusal(); };
    return probe;
}

std::optional<std::string> SandboxSetup::problem(const SandvaultLauncher& launcher, const Probe& probe) {
    auto missing = [](const std::string& what) {
        return "The sandbox is not set up: " + what + ". Set it up with `" + std::string(setupCommand) +
               "` (`make run` runs it).";
    };
    // The first failed check returns, so later ones are not asked.
    if (!probe.userExists(launcher.sandboxUser()))
        return missing("there is no user `" + launcher.sandboxUser() + "`");
    if (!probe.isFile(launcher.sandboxProfile()))
        return missing("the profile `" + launcher.sandboxProfile() + "` is missing");
    if (!probe.isExecutable(SandvaultLauncher::sandboxRunner))
        return missing("the sandbox runner `" + std::string(SandvaultLauncher::sandboxRunner) +
                       "` is missing");
    if (!probe.isExecutable(bubblewrap))
        return missing("bubblewrap (`" + std::string(bubblewrap) + "`) is missing");
    // Worded apart from `missing`, so this message does not point to the setup command.
    if (auto refusal = probe.namespacesRefusal())
        return "The sandbox cannot start: bubblewrap needs user namespaces, and " + *refusal + ".";
    return std::nullopt;
}

} // namespace corvanta
