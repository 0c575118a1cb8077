// corvanta-sandbox: runs one command in the sandbox of the sandbox user, taking the place that
// `sandbox-exec` has in the launcher's words. It reads the profile named by "-f" and hands over to
// bubblewrap; without a terminal it stays, to end all of the command's processes with the run.
// With "--terminal-server" the command runs among the terminal server's processes instead, in the
// sandbox they share.

#include "sandbox/BubblewrapCommand.h"
#include "sandbox/GroupSupervisor.h"
#include "sandbox/HostWatch.h"
#include "sandbox/ServerNamespace.h"
#include "sandbox/SystemChecks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace corvanta::sandbox;

namespace {

constexpr const char* usage =
    "usage: corvanta-sandbox -f PROFILE [--terminal-server] COMMAND [ARGUMENT]...\n";
// The command did not run: the exit status of a command that cannot be executed.
constexpr int cannotRun = 126;

int refuse(const std::string& reason) {
    std::cerr << "corvanta-sandbox: " << reason << std::endl;
    return cannotRun;
}

// This program's own path, which the keeper of the terminal server's sandbox runs under.
std::string ownPath() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else: the runner holds the host's descriptors, and a process of this account
    // must not trace it or read its memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == keeperWord)
        return keepServerNamespace();
    if (arguments.size() < 3 || arguments[0] != "-f") {
        std::cerr << usage;
        return 2;
    }
    auto reading = readProfile(arguments[1]);
    if (reading.refusal)
        return refuse(*reading.refusal);
    auto parsed = SandboxProfile::parse(*reading.text);
    if (auto* fault = std::get_if<std::string>(&parsed))
        return refuse("the profile " + arguments[1] + ", " + *fault);
    if (access(bubblewrapPath, X_OK) != 0)
        return refuse(std::string(bubblewrapPath) +
                      " is missing: install Debian's bubblewrap (scripts/setup-sandbox.sh does)");
    if (auto refusal = userNamespacesRefusal())
        return refuse(*refusal);
    const auto& profile = std::get<SandboxProfile>(parsed);
    bool terminalServer = arguments[2] == "--terminal-server";
    std::vector<std::string> command(arguments.begin() + (terminalServer ? 3 : 2), arguments.end());
    if (command.empty()) {
        std::cerr << usage;
        return 2;
    }
    // Every command starts in the sandbox home, as a login would, never in the host's folder.
    std::optional<std::string> home;
    if (const char* value = std::getenv("HOME"); value && *value == '/')
        home = value;

    if (terminalServer) {
        auto runner = ownPath();
        auto keeper = findServerKeeper(runner);
        if (!keeper)
            keeper = startServerKeeper(profile, runner, home);
        if (!keeper)
            return refuse("cannot start the terminal server's sandbox");
        if (isatty(STDIN_FILENO))
            runInServerNamespace(*keeper, profile, command, home);
        return superviseInOwnGroup(
            std::function<void()>([&] { runInServerNamespace(*keeper, profile, command, home); }),
            openHostDescriptor());
    }

    auto words = bubblewrapCommand(profile, command, SandboxLifetime::command, home);
    // A run without a terminal (a probe, a server, a one-off command) is ended through sudo, which
    // reaches only this process: it stays to pass the end to all the command started. A terminal's
    // command (an agent in its pane) is ended through the terminal, which reaches its whole job. An
    // application killed outright ends neither way: the run ends with it, as the host it watches.
    if (!isatty(STDIN_FILENO))
        return superviseInOwnGroup(words, openHostDescriptor());
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    execv(bubblewrapPath, pointers.data());
    return refuse(std::string("cannot start ") + bubblewrapPath + ": " + std::strerror(errno));
}
