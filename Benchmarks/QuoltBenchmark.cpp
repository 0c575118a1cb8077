// The pane stream of `quolt terminal session control`: how long a keystroke takes to come back as a
// frame from a `cat` pane (median and 99th percentile of 1,000), and how fast 50 MB of pane output
// streams through it, next to a plain tmux client drawing the same output on a pseudo-terminal.

#include "CorvantaDomain/Terminal/QuoltTerminal.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvanta;
using Clock = std::chrono::steady_clock;

namespace {

const std::string quolt = CORVANTA_QUOLT_PATH;
constexpr size_t streamBytes = 50 * 1024 * 1024;

struct Child {
    pid_t pid = -1;
    int input = -1, output = -1;
};

Child spawn(const std::vector<std::string>& words) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        std::vector<char*> argv;
        for (const auto& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    return {pid, in[1], out[0]};
}

std::string run(const std::vector<std::string>& words) {
    Child child = spawn(words);
    close(child.input);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(child.output, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(child.output);
    waitpid(child.pid, nullptr, 0);
    return output;
}

void stop(Child& child) {
    close(child.input);
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    close(child.output);
}

// A private server with one workspace; killed when done.
class Server {
public:
    Server() {
        char pattern[] = "/tmp/quolt-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder + "/zsh");
        std::ofstream(folder + "/zsh/.zshrc") << "PS1='$ '\nunsetopt PROMPT_SP\n";
        setenv("TMUX_TMPDIR", folder.c_str(), 1);
        setenv("ZDOTDIR", (folder + "/zsh").c_str(), 1);
        setenv("SHARED_WORKSPACE", folder.c_str(), 1);
        session = "bench-" + std::to_string(getpid());
        setenv("QUOLT_SESSION", session.c_str(), 1);
        run({quolt, "server"});
        std::string created = run({quolt, "workspace", "create", "--cwd", folder, "--label", "bench"});
        size_t at = created.find("\"pane_id\":\"");
        pane = created.substr(at + 11, created.find('"', at + 11) - at - 11);
    }
    ~Server() {
        run({"tmux", "-L", "quolt-" + session, "kill-server"});
        std::filesystem::remove_all(folder);
    }
    std::string folder, session, pane;
};

// Reads frames until their bytes hold `marker`; counts frames and bytes on the way.
struct FrameReader {
    explicit FrameReader(int output) : fd(output) {}
    int fd;
    std::string pending, window;
    size_t frames = 0, bytes = 0;

    bool until(const std::string& marker, std::chrono::seconds bound = std::chrono::seconds(120)) {
        auto end = Clock::now() + bound;
        window.clear();
        char chunk[1 << 16];
        while (Clock::now() < end) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 1000) <= 0)
                continue;
            ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            pending.append(chunk, static_cast<size_t>(got));
            size_t start = 0, newline;
            bool found = false;
            while ((newline = pending.find('\n', start)) != std::string::npos) {
                auto event = QuoltTerminal::parse(std::string_view(pending).substr(start, newline - start));
                start = newline + 1;
                if (auto frame = event ? event->asFrame() : nullptr) {
                    ++frames;
                    bytes += frame->bytes.size();
                    window.append(frame->bytes.begin(), frame->bytes.end());
                    if (window.find(marker) != std::string::npos)
                        found = true;
                    if (window.size() > 4096)
                        window.erase(0, window.size() - 64);
                }
            }
            pending.erase(0, start);
            if (found)
                return true;
        }
        return false;
    }
};

void sendLine(int fd, const std::string& line) {
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::abort();
}

// The pane prints 50 MB of 100-character lines, then a marker the shell computes.
std::string streamCommand() {
    return "yes " + std::string(99, 'x') + " | head -c " + std::to_string(streamBytes) +
           "; echo END-$((40+2))";
}

void KeystrokeEcho(benchmark::State& state) {
    Server server;
    run({quolt, "pane", "run", server.pane, "cat"});
    Child client = spawn({quolt, "terminal", "session", "control", server.pane, "--takeover"});
    FrameReader reader{client.output};
    sendLine(client.input, QuoltTerminal::resizeCommand(120, 40));
    if (!reader.until("cat")) {
        state.SkipWithError("no first frame");
        return;
    }
    std::vector<double> latencies;
    int count = 0;
    for (auto _ : state) {
        // Distinct letters, so an echo is never mistaken for the one before.
        std::string key(1, static_cast<char>('a' + count % 26));
        std::string expected = key;
        auto start = Clock::now();
        sendLine(client.input, QuoltTerminal::inputCommand(key));
        bool seen = reader.until(expected);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!seen) {
            state.SkipWithError("no echo");
            break;
        }
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
        if (++count % 60 == 0) {
            state.PauseTiming();
            sendLine(client.input, QuoltTerminal::inputCommand("\r"));
            reader.until("\n");
            state.ResumeTiming();
        }
    }
    stop(client);
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1000;
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] * 1000;
}

void QuoltStream(benchmark::State& state) {
    Server server;
    Child client = spawn({quolt, "terminal", "session", "control", server.pane, "--takeover"});
    FrameReader reader{client.output};
    sendLine(client.input, QuoltTerminal::resizeCommand(120, 40));
    reader.until("$");
    for (auto _ : state) {
        reader.frames = reader.bytes = 0;
        auto start = Clock::now();
        run({quolt, "pane", "run", server.pane, streamCommand()});
        if (!reader.until("END-42")) {
            state.SkipWithError("the stream did not finish");
            break;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = static_cast<double>(streamBytes) / 1e6 / seconds;
        state.counters["frames_per_s"] = static_cast<double>(reader.frames) / seconds;
    }
    stop(client);
}

// tmux's own client on a pseudo-terminal, drawing the same output.
void TmuxStream(benchmark::State& state) {
    Server server;
    winsize size{40, 120, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        execlp("tmux", "tmux", "-L", ("quolt-" + server.session).c_str(), "attach-session", "-t",
               server.pane.c_str(), nullptr);
        _exit(127);
    }
    auto drainUntil = [&](const std::string& marker) {
        std::string window;
        char chunk[1 << 16];
        auto end = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < end) {
            pollfd wait{master, POLLIN, 0};
            if (poll(&wait, 1, 1000) <= 0)
                continue;
            ssize_t got = read(master, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            window.append(chunk, static_cast<size_t>(got));
            if (window.find(marker) != std::string::npos)
                return true;
            if (window.size() > 4096)
                window.erase(0, window.size() - 64);
        }
        return false;
    };
    drainUntil("$");
    for (auto _ : state) {
        auto start = Clock::now();
        run({quolt, "pane", "run", server.pane, streamCommand()});
        if (!drainUntil("END-42")) {
            state.SkipWithError("tmux did not finish");
            break;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = static_cast<double>(streamBytes) / 1e6 / seconds;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
}

} // namespace

BENCHMARK(KeystrokeEcho)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(QuoltStream)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TmuxStream)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
