#include "CorvantaData/Sessions/Launch/SandboxSetup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta {

namespace {

std::optional<std::string> firstLine(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    char buffer[64];
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    close(descriptor);
    if (count < 0)
        return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(count));
    return text.substr(0, text.find('\n'));
}

} // namespace

SandboxSetup::Probe SandboxSetup::Probe::system() {
    Probe probe;
    probe.userExists = [](const std::string& user) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* result = nullptr;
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
    probe.namespacesRefusal = []() -> std::optional<std::string> {
        if (firstLine("/proc/sys/kernel/unprivileged_userns_clone") == "0")
            return "this machine refuses user namespaces to ordinary accounts "
                   "(kernel.unprivileged_userns_clone is 0); allow them with "
                   "`sudo sysctl -w kernel.unprivileged_userns_clone=1`";
        if (firstLine("/proc/sys/user/max_user_namespaces") == "0")
            return "this machine allows no user namespaces (user.max_user_namespaces is 0); allow them with "
                   "`sudo sysctl -w user.max_user_namespaces=10000`";
        return std::nullopt;
    };
    return probe;
}

std::optional<std::string> SandboxSetup::problem(const SandvaultLauncher& launcher, const Probe& probe) {
    auto missing = [](const std::string& what) {
        return "The sandbox is not set up: " + what + ". Set it up with `" + std::string(setupCommand) +
               "` (`make run` runs it).";
    };
    if (!probe.userExists(launcher.sandboxUser()))
        return missing("there is no user `" + launcher.sandboxUser() + "`");
    if (!probe.isFile(launcher.sandboxProfile()))
        return missing("the profile `" + launcher.sandboxProfile() + "` is missing");
    if (!probe.isExecutable(SandvaultLauncher::sandboxRunner))
        return missing("the sandbox runner `" + std::string(SandvaultLauncher::sandboxRunner) +
                       "` is missing");
    if (!probe.isExecutable(bubblewrap))
        return missing("bubblewrap (`" + std::string(bubblewrap) + "`) is missing");
    if (auto refusal = probe.namespacesRefusal())
        return "The sandbox cannot start: bubblewrap needs user namespaces, and " + *refusal + ".";
    return std::nullopt;
}

} // namespace corvanta
