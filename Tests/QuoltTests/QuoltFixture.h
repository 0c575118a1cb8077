#pragma once

// A private quolt server for one test: its own tmux socket folder, server session and shared
// workspace, a quiet zsh, and the real `quolt` executable first on PATH. The server is killed after.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Terminal/QuoltTerminal.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/TemporaryDirectory.h"
#include "quolt/Subprocess.h"
#include "quolt/TmuxServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvanta::testing {

inline const std::string quoltPath = CORVANTA_QUOLT_PATH;

class QuoltFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root / "tmux");
        std::filesystem::create_directories(root / "zsh");
        std::filesystem::create_directories(root / "bin");
        writeFile(root / "zsh/.zshrc", "PS1='$ '\nunsetopt PROMPT_SP\n");
        const char* path = std::getenv("PATH");
        std::string directory = std::filesystem::path(quoltPath).parent_path().string();
        setenv("PATH", (root / "bin" + ":" + directory + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("TMUX_TMPDIR", (root / "tmux").c_str(), 1);
        setenv("QUOLT_SESSION", ("test-" + std::to_string(getpid())).c_str(), 1);
        setenv("SHARED_WORKSPACE", (root / "shared").c_str(), 1);
        setenv("ZDOTDIR", (root / "zsh").c_str(), 1);
        unsetenv("TMUX");
        unsetenv("XDG_CONFIG_HOME");
        eventsDirectory = root / "shared/corvanta/events";
        std::filesystem::create_directories(eventsDirectory);
    }

    void TearDown() override { quolt::TmuxServer::fromEnvironment().run({"kill-server"}); }

    quolt::RunResult quolt(std::vector<std::string> words, std::string_view input = {}) {
        words.insert(words.begin(), quoltPath);
        return quolt::runProcess(words, input);
    }

    // Runs a command that must succeed and gives its output.
    std::string ok(const std::vector<std::string>& words) {
        auto result = quolt(words);
        EXPECT_EQ(result.status, 0) << words.front() << ": " << result.errors;
        return result.output;
    }

    void startServer() { ok({"server"}); }

    // A workspace whose pane has shown its first prompt; gives the pane ID.
    std::string createWorkspace(const std::string& label = "session-one") {
        auto answer = json::parse(
            ok({"workspace", "create", "--cwd", root.string(), "--label", label, "--env",
                "CORVANTA_SESSION=" + label, "--env", "INITIAL_DIR=" + root.string(), "--no-focus"}));
        std::string pane = answer["result"]["root_pane"]["pane_id"].get<std::string>();
        EXPECT_TRUE(eventually([&] { return screen(pane).find("$") != std::string::npos; }));
        return pane;
    }

    std::string screen(const std::string& pane, int lines = 50) {
        return quolt({"pane", "read", pane, "--source", "recent-unwrapped", "--lines", std::to_string(lines),
                      "--format", "text"})
            .output;
    }

    std::string tmux(const std::vector<std::string>& words) {
        return quolt::TmuxServer::fromEnvironment().run(words).output;
    }

    Json snapshot() { return json::parse(ok({"api", "snapshot"})); }

    // The pane's program takes the next `count` typed bytes as they are (no echo, no line editing)
    // into `file`, then runs `then`; returns once it waits for them.
    void takeRawInput(const std::string& pane, size_t count, const std::string& file,
                      const std::string& then = "echo got-$((6*7))") {
        ok({"pane", "run", pane,
            "stty raw -echo; head -c " + std::to_string(count) + " > '" + file + "'; stty sane; " + then});
        ASSERT_TRUE(eventually([&] {
            return tmux({"display", "-p", "-t", pane, "#{pane_current_command}"}) == "head\n";
        }));
    }

    // Whether tmux pipes the pane's output to a client rather than only sending it escaped.
    bool isPiped(const std::string& pane) {
        return tmux({"display", "-p", "-t", pane, "#{pane_pipe}"}) == "1\n";
    }

    // The snapshot entry of a pane; null when the pane is not listed.
    Json snapshotPane(const std::string& pane) {
        Json answer = snapshot();
        for (const auto& entry : answer["result"]["snapshot"]["panes"])
            if (entry["pane_id"] == pane)
                return entry;
        return nullptr;
    }

    // An executable script in the private bin folder, first on PATH for the panes.
    std::string writeScript(const std::string& name, const std::string& body) {
        std::string path = root / ("bin/" + name);
        writeFile(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }

    void appendEvent(const std::string& session, const std::string& event) {
        std::ofstream out(eventsDirectory + "/" + session + ".jsonl", std::ios::app);
        out << R"({"event":")" << event << R"(","date":"2026-03-10T14:05:09Z"})"
            << "\n";
    }

    TemporaryDirectory root;
    std::string eventsDirectory;
};

// One attach client: its frames are collected into one byte text, its closed record kept.
class AttachClient {
public:
    explicit AttachClient(const std::string& pane) {
        child = quolt::spawnPiped({quoltPath, "terminal", "session", "control", pane, "--takeover"});
    }
    ~AttachClient() {
        if (child.input >= 0)
            close(child.input);
        if (child.pid > 0) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
        close(child.output);
    }

    void send(const std::string& line) { quolt::writeAll(child.input, line + "\n"); }
    void type(std::string_view bytes) { send(QuoltTerminal::inputCommand(bytes)); }

    // Reads until `condition` holds for what arrived so far, the stream ends, or the bound passes.
    bool readUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds bound = std::chrono::seconds(15)) {
        auto end = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ended)
                return condition();
            pollfd fd{child.output, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[65536];
            ssize_t got = read(child.output, chunk, sizeof chunk);
            if (got <= 0) {
                ended = true;
                continue;
            }
            pending.append(chunk, static_cast<size_t>(got));
            size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                auto event = QuoltTerminal::parse(std::string_view(pending).substr(0, newline));
                pending.erase(0, newline + 1);
                if (!event)
                    continue;
                if (auto frame = event->asFrame()) {
                    ++frames;
                    bytes.append(frame->bytes.begin(), frame->bytes.end());
                } else if (auto closed = event->asClosed()) {
                    closedReason = closed->reason.value_or("");
                }
            }
        }
        return true;
    }
    bool sees(const std::string& text) {
        return readUntil([&] { return bytes.find(text) != std::string::npos; });
    }
    bool readToEnd() {
        return readUntil([&] { return ended; });
    }
    // Waits for the process to end; its exit status.
    int exitStatus() {
        int status = 0;
        waitpid(child.pid, &status, 0);
        child.pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    quolt::PipedChild child;
    std::string bytes;
    std::string pending;
    int frames = 0;
    bool ended = false;
    std::optional<std::string> closedReason;
};

} // namespace corvanta::testing
