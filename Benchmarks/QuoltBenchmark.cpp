// The pane stream of `quolt terminal session control` side by side with its peers, in one run and
// alternating, since the machines are shared and noisy: a plain tmux client on a pseudo-terminal and
// a bare tmux control-mode client. How fast a pane's 20 MB flood reaches each, and how long a
// keystroke takes to come back from a `cat` pane. Each reports its median ratio to the peers and the
// spread of the ratios over the rounds.

#include "CorvantaDomain/Terminal/QuoltTerminal.h"
#include "SideBySide.h"
#include "quolt/ControlMode.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvanta;
using Clock = std::chrono::steady_clock;

namespace {

// CORVANTA_QUOLT names another build to compare, such as one from before a change.
const std::string quolt = std::getenv("CORVANTA_QUOLT") ? std::getenv("CORVANTA_QUOLT") : CORVANTA_QUOLT_PATH;
constexpr size_t streamBytes = 20 * 1024 * 1024;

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

void writeAll(int fd, const std::string& text) {
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::abort();
}

// A private server; killed when done.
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
    }
    ~Server() {
        tmux({"kill-server"});
        std::filesystem::remove_all(folder);
    }
    // A new workspace (a tmux session of its own); gives its pane.
    std::string createPane(const std::string& label) {
        std::string created = run({quolt, "workspace", "create", "--cwd", folder, "--label", label});
        size_t at = created.find("\"pane_id\":\"");
        return created.substr(at + 11, created.find('"', at + 11) - at - 11);
    }
    std::string tmux(std::vector<std::string> words) const {
        words.insert(words.begin(), {"tmux", "-L", "quolt-" + session});
        return run(words);
    }
    std::string tmuxSession(const std::string& pane) const {
        std::string name = tmux({"display-message", "-p", "-t", pane, "#{session_id}"});
        return name.substr(0, name.find('\n'));
    }
    std::string folder, session;
};

// What a terminal would show of some output: escape sequences taken out.
class PlainText {
public:
    void append(std::string_view bytes) {
        for (char c : bytes) {
            switch (state_) {
            case State::ground:
                if (c == '\x1b')
                    state_ = State::escape;
                else if (static_cast<unsigned char>(c) >= 0x20)
                    text += c;
                break;
            case State::escape:
                state_ = c == '[' ? State::csi : c == ']' ? State::string : State::ground;
                break;
            case State::csi:
                if (c >= 0x40 && c <= 0x7e)
                    state_ = State::ground;
                break;
            case State::string:
                if (c == '\x07' || c == '\\')
                    state_ = State::ground;
                break;
            }
        }
        if (text.size() > 4096)
            text.erase(0, text.size() - 64);
    }
    std::string text;

private:
    enum class State { ground, escape, csi, string };
    State state_ = State::ground;
};

// One of the compared clients of a pane: attaches, reads what it is sent, and types.
class Client {
public:
    virtual ~Client() = default;
    virtual void type(std::string_view bytes) = 0;
    // Reads until the shown text holds `marker`; false when it did not come in time.
    bool until(const std::string& marker, std::chrono::seconds bound = std::chrono::seconds(180)) {
        auto end = Clock::now() + bound;
        char chunk[1 << 16];
        while (shown.text.find(marker) == std::string::npos) {
            if (Clock::now() >= end)
                return false;
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 1000) <= 0)
                continue;
            ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            take(std::string_view(chunk, static_cast<size_t>(got)));
        }
        shown.text.clear();
        return true;
    }

protected:
    virtual void take(std::string_view bytes) = 0;
    int fd = -1;
    PlainText shown;
};

// `quolt terminal session control`, its frames read as the application reads them.
class QuoltClient : public Client {
public:
    explicit QuoltClient(const std::string& pane) {
        child_ = spawn({quolt, "terminal", "session", "control", pane, "--takeover"});
        fd = child_.output;
        writeAll(child_.input, QuoltTerminal::resizeCommand(120, 40) + "\n");
    }
    ~QuoltClient() override {
        close(child_.input);
        kill(child_.pid, SIGTERM);
        waitpid(child_.pid, nullptr, 0);
        close(child_.output);
    }
    void type(std::string_view bytes) override {
        writeAll(child_.input, QuoltTerminal::inputCommand(bytes) + "\n");
    }

private:
    void take(std::string_view bytes) override {
        pending_.append(bytes);
        size_t start = 0, newline;
        while ((newline = pending_.find('\n', start)) != std::string::npos) {
            auto event = QuoltTerminal::parse(std::string_view(pending_).substr(start, newline - start));
            start = newline + 1;
            if (auto frame = event ? event->asFrame() : nullptr)
                shown.append(std::string_view(reinterpret_cast<const char*>(frame->bytes.data()),
                                              frame->bytes.size()));
        }
        pending_.erase(0, start);
    }
    Child child_;
    std::string pending_;
};

// A bare tmux control-mode client of the pane's session.
class ControlClient : public Client {
public:
    ControlClient(const Server& server, const std::string& pane) : pane_(pane) {
        child_ = spawn({"tmux", "-L", "quolt-" + server.session, "-C", "attach-session", "-f", "ignore-size",
                        "-t", server.tmuxSession(pane)});
        fd = child_.output;
    }
    ~ControlClient() override {
        close(child_.input);
        kill(child_.pid, SIGTERM);
        waitpid(child_.pid, nullptr, 0);
        close(child_.output);
    }
    void type(std::string_view bytes) override {
        std::string command = "send-keys -H -t " + pane_;
        char hex[4];
        for (unsigned char byte : bytes) {
            snprintf(hex, sizeof hex, " %02x", byte);
            command += hex;
        }
        writeAll(child_.input, command + "\n");
    }
    // It is sent no screen: attached once tmux has answered the attach.
    bool attached() { return until("%end"); }

private:
    void take(std::string_view bytes) override {
        pending_.append(bytes);
        size_t start = 0, newline;
        while ((newline = pending_.find('\n', start)) != std::string::npos) {
            std::string_view line = std::string_view(pending_).substr(start, newline - start);
            start = newline + 1;
            if (auto output = quolt::controlOutput(line); output && output->pane == pane_)
                shown.append(quolt::decodeControlOutput(output->data));
            else if (line.rfind("%end", 0) == 0)
                shown.text += "%end";
        }
        pending_.erase(0, start);
    }
    std::string pane_;
    Child child_;
    std::string pending_;
};

// tmux's own client on a pseudo-terminal.
class PtyClient : public Client {
public:
    PtyClient(const Server& server, const std::string& pane) {
        winsize size{40, 120, 0, 0};
        pid_ = forkpty(&fd, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            execlp("tmux", "tmux", "-L", ("quolt-" + server.session).c_str(), "attach-session", "-t",
                   server.tmuxSession(pane).c_str(), nullptr);
            _exit(127);
        }
    }
    ~PtyClient() override {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        close(fd);
    }
    void type(std::string_view bytes) override { writeAll(fd, std::string(bytes)); }

private:
    void take(std::string_view bytes) override { shown.append(bytes); }
    pid_t pid_ = -1;
};

enum class Kind { quolt, pty, control };
constexpr Kind kinds[] = {Kind::quolt, Kind::pty, Kind::control};
const char* name(Kind kind) {
    return kind == Kind::quolt ? "quolt" : kind == Kind::pty ? "pty" : "control";
}

std::unique_ptr<Client> attach(Kind kind, const Server& server, const std::string& pane) {
    switch (kind) {
    case Kind::quolt: {
        auto client = std::make_unique<QuoltClient>(pane);
        client->until("$");
        return client;
    }
    case Kind::pty: {
        auto client = std::make_unique<PtyClient>(server, pane);
        client->until("$");
        return client;
    }
    case Kind::control: {
        auto client = std::make_unique<ControlClient>(server, pane);
        client->attached();
        return client;
    }
    }
    return nullptr;
}

// The pane prints 20 MB of 100-character lines, then a marker the shell computes: "END-" and
// `number`, distinct for every flood, so that no client mistakes an earlier one's end for this one's.
std::string streamCommand(int number) {
    return "yes " + std::string(99, 'x') + " | head -c " + std::to_string(streamBytes) + "; echo END-$((" +
           std::to_string(number - 1) + "+1))";
}

// Rounds of three floods, one per client, in a rotating order; each client is attached alone.
void AttachStreamSideBySide(benchmark::State& state) {
    Server server;
    std::string pane = server.createPane("stream");
    std::map<Kind, std::vector<double>> seconds;
    std::string failed;
    int round = 0;
    for (auto _ : state) {
        auto measures = benchmarks::measureRound(round, 3, [&](std::size_t side) {
            Kind kind = kinds[side];
            if (!failed.empty())
                return 0.0;
            server.tmux({"resize-window", "-t", pane, "-x", "120", "-y", "40"});
            auto client = attach(kind, server, pane);
            int number = 1000 + round * 3 + static_cast<int>(side);
            auto start = Clock::now();
            run({quolt, "pane", "run", pane, streamCommand(number)});
            if (!client->until("END-" + std::to_string(number))) {
                failed = std::string(name(kind)) + " did not finish the stream";
                return 0.0;
            }
            double taken = std::chrono::duration<double>(Clock::now() - start).count();
            fprintf(stderr, "round %d %s: %.2f s\n", round, name(kind), taken);
            client.reset();
            server.tmux({"clear-history", "-t", pane});
            return taken;
        });
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        for (Kind kind : kinds)
            seconds[kind].push_back(measures[static_cast<std::size_t>(kind)]);
        ++round;
    }
    for (Kind kind : kinds)
        state.counters[std::string(name(kind)) + "_MBps"] =
            static_cast<double>(streamBytes) / 1e6 / benchmarks::median(seconds[kind]);
    // Throughput ratios: the peer's seconds over ours.
    benchmarks::reportRange(state, "quolt_to_pty",
                            benchmarks::ratios(seconds[Kind::pty], seconds[Kind::quolt]));
    benchmarks::reportRange(state, "quolt_to_control",
                            benchmarks::ratios(seconds[Kind::control], seconds[Kind::quolt]));
}

// Three `cat` panes, one per client, all attached at once; keystrokes go to them in turn. Ratios are
// taken per block of keystrokes, so that a noisy stretch of the run weighs on all three alike.
void KeystrokeEchoSideBySide(benchmark::State& state) {
    Server server;
    std::map<Kind, std::unique_ptr<Client>> clients;
    for (Kind kind : kinds) {
        std::string pane = server.createPane(name(kind));
        run({quolt, "pane", "run", pane, "cat >/dev/null"});
        clients[kind] = attach(kind, server, pane);
    }
    constexpr int block = 50;
    std::map<Kind, std::vector<double>> all, current;
    std::vector<double> medianToControl, p95ToControl, medianToPty;
    int count = 0;
    for (auto _ : state) {
        // Distinct letters, so an echo is never mistaken for the one before.
        std::string key(1, static_cast<char>('a' + count % 26));
        std::string failed;
        auto measures = benchmarks::measureRound(count, 3, [&](std::size_t side) {
            Kind kind = kinds[side];
            if (!failed.empty())
                return 0.0;
            auto start = Clock::now();
            clients[kind]->type(key);
            if (!clients[kind]->until(key, std::chrono::seconds(10))) {
                failed = std::string(name(kind)) + " did not echo";
                return 0.0;
            }
            return std::chrono::duration<double>(Clock::now() - start).count() * 1000;
        });
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        for (Kind kind : kinds) {
            all[kind].push_back(measures[static_cast<std::size_t>(kind)]);
            current[kind].push_back(measures[static_cast<std::size_t>(kind)]);
        }
        if (++count % 60 == 0) {
            // A new line before the screen's edge; the keys go nowhere but the terminal's echo.
            for (Kind kind : kinds) {
                clients[kind]->type("\r.");
                clients[kind]->until(".");
            }
        }
        if (count % block == 0) {
            medianToControl.push_back(benchmarks::median(current[Kind::quolt]) /
                                      benchmarks::median(current[Kind::control]));
            p95ToControl.push_back(benchmarks::quantile(current[Kind::quolt], 0.95) /
                                   benchmarks::quantile(current[Kind::control], 0.95));
            medianToPty.push_back(benchmarks::median(current[Kind::quolt]) /
                                  benchmarks::median(current[Kind::pty]));
            current.clear();
        }
    }
    for (Kind kind : kinds) {
        state.counters[std::string(name(kind)) + "_median_ms"] = benchmarks::median(all[kind]);
        state.counters[std::string(name(kind)) + "_p95_ms"] = benchmarks::quantile(all[kind], 0.95);
    }
    state.counters["quolt_to_control_median"] =
        benchmarks::median(all[Kind::quolt]) / benchmarks::median(all[Kind::control]);
    state.counters["quolt_to_control_p95"] =
        benchmarks::quantile(all[Kind::quolt], 0.95) / benchmarks::quantile(all[Kind::control], 0.95);
    benchmarks::reportRange(state, "block_median_to_control", medianToControl);
    benchmarks::reportRange(state, "block_p95_to_control", p95ToControl);
    benchmarks::reportRange(state, "block_median_to_pty", medianToPty);
}

} // namespace

BENCHMARK(AttachStreamSideBySide)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(KeystrokeEchoSideBySide)->Iterations(1000)->Unit(benchmark::kMillisecond);
