#pragma once

// The whole application over a temporary home: its own workspace paths, settings file and state
// document, a host user without a sandbox (so every terminal-server command fails at once), and the
// offscreen platform.

#include "CorvantaUITests/Support/TestApplication.h"
#include "Shell/AppDependencies.h"
#include "Shell/AppEnvironment.h"
#include "Shell/CorvantaApp.h"
#include "TestSupport/OwnEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/TestApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvanta::testing {

struct AppRig {
    TemporaryDirectory home;
    AppEnvironment environment;

    AppRig() {
        testApplication();
        environment.paths =
            WorkspacePaths::make("corvanta-test-no-such-host", home / "Shared/sv-test",
                                 home / "sandvault-test", home / "data/Corvanta/state.json", home / "app");
        environment.defaultsFile = home / "config/Corvanta/defaults.json";
        environment.resourceDirectory = home / "resources";
        environment.browserModule = CORVANTA_BROWSER_MODULE_PATH;
        // The environment the application reads its folders from (its command-line socket's among
        // them) is the rig's own, as every test's is.
        makeOwnFolders(home.string());
        for (const auto& [name, value] : ownEnvironmentVariables(home.string()))
            environment.variables[name] = value;
        // Never the machine's own system bus: a test that wants one starts its own.
        environment.variables["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (home / "no-system-bus");
        std::filesystem::create_directories(home / "data/Corvanta");
        std::filesystem::create_directories(home / "config/Corvanta");
        // The machine's own gh is never asked: whether it is there, signed in or too old must not show in
        // a test. Every call fails, as for a user not signed in; a fixture that wants answers puts its own
        // gh before this one.
        const std::string stubs = home / "machine-stubs";
        std::filesystem::create_directories(stubs);
        std::ofstream(stubs + "/gh") << "#!/bin/sh\nexit 1\n";
        std::filesystem::permissions(stubs + "/gh", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath = path ? std::optional<std::string>(path) : std::nullopt;
        setenv("PATH", (stubs + ":" + savedPath.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~AppRig() { savedPath ? setenv("PATH", savedPath->c_str(), 1) : unsetenv("PATH"); }
    AppRig(const AppRig&) = delete;
    AppRig& operator=(const AppRig&) = delete;

    std::optional<std::string> savedPath;

    std::string repositoriesDirectory() const { return environment.paths.sharedWorkspace + "/repositories"; }
};

// Runs the event loop until the condition holds, within `boundMilliseconds`; without a bound, the
// interface tests' own generous one applies.
inline bool processEventsUntil(const std::function<bool()>& condition, int boundMilliseconds) {
    return runEventsUntil(condition, boundMilliseconds);
}

// A file under /proc, or empty when its process has gone meanwhile (a read of a vanished process fails,
// which a file stream turns into an exception).
inline std::string procFileText(const std::string& path) {
    std::string text;
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(count));
    ::close(descriptor);
    return text;
}

// The process ids whose parent is this process. The web engine's helper processes are not counted:
// once any test of the executable has made a browser page they live as long as the process.
inline std::vector<int> childProcesses() {
    std::vector<int> children;
    auto self = getpid();
    if (DIR* proc = opendir("/proc")) {
        while (auto* entry = readdir(proc)) {
            int pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            const std::string text = procFileText("/proc/" + std::string(entry->d_name) + "/stat");
            // The parent follows the command name, which is in parentheses and may hold spaces.
            auto close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != self)
                continue;
            std::error_code error;
            auto program =
                std::filesystem::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", error);
            if (program.filename() != "QtWebEngineProcess")
                children.push_back(pid);
        }
        closedir(proc);
    }
    return children;
}

// Where a test writes the pictures it renders.
inline std::string picturePath(const std::string& name) {
    // Built by appending: GCC 12 warns falsely about the chained temporaries of `+` once this is inlined.
    std::string path(CORVANTA_TEST_BINARY_DIR);
    path += '/';
    path += name;
    return path;
}

} // namespace corvanta::testing
