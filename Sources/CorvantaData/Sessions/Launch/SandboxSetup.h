#pragma once

#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"

#include <functional>
#include <optional>
#include <string>

namespace corvanta {

// Whether the pieces the launcher's words rely on are in place: the sandbox user, the profile, the
// sandbox runner, bubblewrap and the kernel's user namespaces. A launch asks before it makes
// anything, so a missing piece ends it with one message that names the piece and the command that
// sets it up, instead of a half-made session and a sudo or bubblewrap error.
struct SandboxSetup {
    // The machine's answers; `system()` asks the real one.
    struct Probe {
        std::function<bool(const std::string& user)> userExists;
        std::function<bool(const std::string& path)> isFile;
        std::function<bool(const std::string& path)> isExecutable;
        // The reason user namespaces are refused, or none.
        std::function<std::optional<std::string>()> namespacesRefusal;

        static Probe system();
    };

    static constexpr const char* bubblewrap = "/usr/bin/bwrap";
    static constexpr const char* setupCommand = "scripts/setup-sandbox.sh";

    // The user-facing message naming the first missing piece, or none when all are there.
    static std::optional<std::string> problem(const SandvaultLauncher& launcher, const Probe& probe);
};

} // namespace corvanta
