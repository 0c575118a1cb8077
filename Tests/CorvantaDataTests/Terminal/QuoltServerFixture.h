#pragma once

// A private terminal server for one test: the real quolt built with the tests, its own tmux socket
// folder, home and shared workspace, a quiet zsh for the panes, and the sudo stand-in first on PATH,
// so the client's sandboxed commands run as the current user. The server is killed afterwards and
// the environment restored.

#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Terminal/QuoltClient.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/TemporaryDirectory.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace corvanta::testing {

// The narration a client gave, in order.
struct Narration {
    std::mutex mutex;
    std::vector<std::string> lines;

    LaunchReporter reporter() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class QuoltServerFixture : public ::testing::Test {
public:
    void SetUp() override {
        for (const char* folder : {"tmux", "zsh", "bin", "home", "work", "shared/corvanta/events"})
            std::filesystem::create_directories(root / folder);
        writeFile(root / "zsh/.zshrc", "PS1='$ '\nunsetopt PROMPT_SP\n");
        std::filesystem::copy_file(std::string(CORVANTA_FIXTURES_DIR) + "/Sandbox/sudo", root / "bin/sudo");
        std::string quoltFolder = std::filesystem::path(CORVANTA_QUOLT_PATH).parent_path().string();
        const char* path = std::getenv("PATH");
        change("PATH", root / "bin" + ":" + quoltFolder + ":" + (path ? path : "/usr/bin:/bin"));
        change("HOME", root / "home");
        change("TMUX_TMPDIR", root / "tmux");
        change("ZDOTDIR", root / "zsh");
        change("SHARED_WORKSPACE", root / "shared");
        change("SUDO_STANDIN_LOG", root / "sudo.log");
        change("XDG_CONFIG_HOME", std::nullopt);
        change("TMUX", std::nullopt);
        change("SV_SESSION_ID", std::nullopt);
    }

    void TearDown() override {
        auto socket = root / "tmux";
        // Every tmux server of this test lives under its private socket folder.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(socket))
            if (entry.is_socket())
                runner->run({"tmux", "-S", entry.path().string(), "kill-server"}, std::nullopt, {});
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

    void change(const std::string& name, std::optional<std::string> value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

    // A client of the private server, run as the sandbox user through the stand-in unless `inside`.
    QuoltClient client(bool inside = false) {
        return QuoltClient(runner, SandvaultLauncher{"tester"}, inside, std::nullopt, narration.reporter());
    }

    // An executable in the private bin folder, first on PATH for the panes too.
    void writeScript(const std::string& name, const std::string& body) {
        std::string path = root / ("bin/" + name);
        writeFile(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }

    // Runs the real quolt with the client's server session, directly.
    ProcessResult quolt(std::vector<std::string> words) {
        words.insert(words.begin(), "quolt");
        return runner->run(words, std::nullopt, {{"QUOLT_SESSION", "corvanta-dev"}});
    }

    TemporaryDirectory root;
    std::shared_ptr<ProcessRunner> runner = std::make_shared<FoundationProcessRunner>();
    Narration narration;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace corvanta::testing
