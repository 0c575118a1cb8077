// corvanta-sandbox: runs one command in the sandbox of the sandbox user, taking the place that
// `sandbox-exec` has in the launcher's words. It reads the profile named by "-f" and hands over to
// bubblewrap; without a terminal it stays, to end all of the command's processes with the run.

#include "sandbox/BubblewrapCommand.h"
#include "sandbox/GroupSupervisor.h"
#include "sandbox/SystemChecks.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvanta::sandbox;

namespace {

constexpr const char* usage = "usage: corvanta-sandbox -f PROFILE COMMAND [ARGUMENT]...\n";
// The command did not run: the exit status of a command that cannot be executed.
constexpr int cannotRun = 126;

int refuse(const std::string& reason) {
    std::cerr << "corvanta-sandbox: " << reason << std::endl;
    return cannotRun;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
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

    auto words = bubblewrapCommand(std::get<SandboxProfile>(parsed),
                                   std::vector<std::string>(arguments.begin() + 2, arguments.end()));
    // A run without a terminal (a probe, a server, a one-off command) is ended through sudo, which
    // reaches only this process: it stays to pass the end to all the command started. A terminal's
    // command (an agent in its pane) is ended through the terminal, which reaches its whole job.
    if (!isatty(STDIN_FILENO))
        return superviseInOwnGroup(words);
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    execv(bubblewrapPath, pointers.data());
    return refuse(std::string("cannot start ") + bubblewrapPath + ": " + std::strerror(errno));
}
