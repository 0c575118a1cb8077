#pragma once

// The sudo stand-in of the fixtures first on PATH while this lives: the sandbox launcher's words
// are checked and their payload runs with zsh as the current user.

#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace corvanta::testing {

struct SandboxStandIn {
    TemporaryDirectory folder;
    std::optional<std::string> savedPath;

    SandboxStandIn() {
        std::filesystem::create_directories(folder / "bin");
        std::filesystem::copy_file(std::string(CORVANTA_FIXTURES_DIR) + "/Sandbox/sudo", folder / "bin/sudo");
        chmod((folder / "bin/sudo").c_str(), 0755);
        const char* path = std::getenv("PATH");
        savedPath = path ? std::optional<std::string>(path) : std::nullopt;
        setenv("PATH", (folder / "bin" + ":" + savedPath.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~SandboxStandIn() { savedPath ? setenv("PATH", savedPath->c_str(), 1) : unsetenv("PATH"); }
    SandboxStandIn(const SandboxStandIn&) = delete;
    SandboxStandIn& operator=(const SandboxStandIn&) = delete;
};

} // namespace corvanta::testing
