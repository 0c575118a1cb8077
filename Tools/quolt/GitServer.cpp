#include "quolt/GitServer.h"

#include "CorvantaDomain/Kit/FieldFrames.h"
#include "quolt/Subprocess.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvanta::quolt {

namespace {

constexpr const char* gitProgram = "/usr/bin/git";
// A request carries git words and, for a scratch file, a patch: generous, but bounded.
constexpr std::size_t maximumRequest = std::size_t(256) << 20;
// What is kept of each output stream; a git that writes more is stopped and the answer says so.
constexpr std::size_t maximumOutput = gitServerOutputLimit;
constexpr std::size_t maximumErrors = gitServerErrorLimit;
// How long a git told to stop may take before it is killed.
constexpr auto termGrace = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

// Settings that name a program git would run, each fixed on every run to git's own harmless choice
// (or to none), after whatever the request set: no signing at all, the system's signers, no hooks,
// editors, pagers, askpass or credential helpers. Settings that name programs per name (filters,
// diff and merge drivers, aliases) cannot be fixed this way: the repository's own scopes may not
// hold them (the host checks before each run), and the account's own files are not read at all.
// clang-format off
constexpr std::pair<const char*, const char*> pinnedPrograms[] = {
    {"commit.gpgSign", "false"},
    {"tag.gpgSign", "false"},
    {"tag.forceSignAnnotated", "false"},
    {"gpg.program", "gpg"},
    {"gpg.openpgp.program", "gpg"},
    {"gpg.x509.program", "gpgsm"},
    {"gpg.ssh.program", "ssh-keygen"},
    {"gpg.ssh.defaultKeyCommand", "false"},
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
    {"core.sshCommand", "ssh"},
    {"core.pager", "cat"},
    {"core.editor", ":"},
    {"sequence.editor", ":"},
    {"core.askPass", ""},
    {"credential.helper", ""},
};
// clang-format on

// `words` with the pins after the options before git's command, so that they win over any "-c" of
// the request.
std::vector<std::string> pinned(std::vector<std::string> words) {
    std::size_t at = 0;
    while (at < words.size() && words[at].starts_with('-'))
        at += words[at] == "-c" || words[at] == "-C" ? 2 : 1;
    at = std::min(at, words.size());
    std::vector<std::string> pins;
    for (const auto& [key, value] : pinnedPrograms) {
        pins.emplace_back("-c");
        pins.push_back(std::string(key) + "=" + value);
    }
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), pins.begin(), pins.end());
    return words;
}

// A folder of the server's own, made at its start and removed at its end, that git gets as its home
// and GnuPG as its own: the account's home is the agent's, and what it writes there (a global git
// configuration, "~/.gnupg/gpg.conf") could name programs.
class PrivateHome {
public:
    PrivateHome() {
        // In the temporary folder the server was given, where whoever gave it removes what a killed
        // server leaves; else in the system's.
        const char* given = std::getenv("TMPDIR");
        std::string base = given && given[0] == '/' ? given : "/tmp";
        while (base.size() > 1 && base.ends_with('/'))
            base.pop_back();
        std::string pattern = base + "/corvanta-git-home-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make the server's home folder");
        path_ = pattern;
        if (mkdir(gnupg().c_str(), 0700) != 0)
            throw std::runtime_error("cannot make the server's GnuPG folder");
    }
    ~PrivateHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::string& path() const { return path_; }
    std::string gnupg() const { return path_ + "/gnupg"; }

private:
    std::string path_;
};

struct Run {
    int wake = -1; // an eventfd: a cancel rings it
    std::atomic<bool> cancelled = false;
    ~Run() {
        if (wake >= 0)
            close(wake);
    }
};

class Server {
public:
    explicit Server(std::string workspace) : workspace_(std::move(workspace)) {}

    PrivateHome home;

    bool answer(const std::vector<std::string>& fields) {
        // Encoded before the lock: a large answer's encoding, slow on a loaded machine, must not hold
        // back the pong that tells the application this server still answers.
        auto bytes = fieldframes::encode(fields);
        std::lock_guard lock(writeMutex_);
        return writeAll(STDOUT_FILENO, bytes);
    }

    void handle(const std::vector<std::string>& request);
    // Stops every git, waits for their answers to be written and removes the scratch folders.
    void finish();

private:
    void startRun(const std::vector<std::string>& request);
    void execute(const std::string& id, std::string directory, std::chrono::milliseconds limit,
                 std::vector<std::string> variables, std::vector<std::string> words,
                 const std::shared_ptr<Run>& run);
    std::optional<std::string> refusal(const std::string& directory) const;
    std::string makeFolder();
    std::string writeFile(const std::string& folder, const std::string& name, const std::string& bytes);
    void removeFolder(const std::string& folder);

    std::string workspace_;
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, std::shared_ptr<Run>> runs_;
    int active_ = 0;
    std::set<std::string> folders_;
};

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (auto& word : words)
        result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 100)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_'))
            return false;
    return true;
}

std::optional<long long> decimal(const std::string& text) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

void signalGroup(pid_t group, int number) {
    if (group > 0)
        kill(-group, number);
}

void Server::handle(const std::vector<std::string>& request) {
    if (request.size() < 2) {
        answer({"error", "", "a request names its kind and id"});
        return;
    }
    const auto& kind = request[0];
    const auto& id = request[1];
    try {
        if (kind == "run") {
            startRun(request);
        } else if (kind == "ping") {
            answer({"pong", id});
        } else if (kind == "cancel") {
            std::lock_guard lock(mutex_);
            if (auto found = runs_.find(id); found != runs_.end()) {
                found->second->cancelled = true;
                eventfd_write(found->second->wake, 1);
            }
        } else if (kind == "scratch" && request.size() == 2) {
            answer({"folder", id, makeFolder()});
        } else if (kind == "write" && request.size() == 5) {
            answer({"file", id, writeFile(request[2], request[3], request[4])});
        } else if (kind == "remove" && request.size() == 3) {
            removeFolder(request[2]);
            answer({"removed", id});
        } else {
            answer({"error", id, "unknown request: " + kind});
        }
    } catch (const std::exception& error) {
        answer({"error", id, error.what()});
    }
}

std::optional<std::string> Server::refusal(const std::string& directory) const {
    if (!directory.starts_with('/'))
        return "not an absolute folder: " + directory;
    std::array<char, PATH_MAX> resolved{};
    if (!realpath(directory.c_str(), resolved.data()))
        return "no such folder: " + directory;
    std::string real(resolved.data());
    if (real != workspace_ && !real.starts_with(workspace_ + "/"))
        return "outside the shared workspace: " + directory;
    return std::nullopt;
}

void Server::startRun(const std::vector<std::string>& request) {
    const auto& id = request[1];
    // kind, id, directory, limit, variable count
    if (request.size() < 6)
        throw std::runtime_error("a run needs a folder, a time limit and git words");
    auto limit = decimal(request[3]);
    auto count = decimal(request[4]);
    if (!limit || !count || request.size() < 5 + static_cast<std::size_t>(*count) + 1)
        throw std::runtime_error("a run's time limit or variables are malformed");
    std::vector<std::string> variables(request.begin() + 5, request.begin() + 5 + *count);
    for (const auto& variable : variables) {
        auto equals = variable.find('=');
        if (equals == std::string::npos ||
            !isAllowedGitVariable(std::string_view(variable).substr(0, equals)))
            throw std::runtime_error("a variable that is not allowed: " + variable.substr(0, equals));
    }
    std::vector<std::string> words(request.begin() + 5 + *count, request.end());
    if (auto refused = refusal(request[2]))
        throw std::runtime_error(*refused);
    // The folders git is pointed at lie in the workspace as well.
    for (const auto& variable : variables) {
        auto equals = variable.find('=');
        auto name = std::string_view(variable).substr(0, equals);
        if (name != "GIT_DIR" && name != "GIT_COMMON_DIR" && name != "GIT_WORK_TREE")
            continue;
        if (auto refused = refusal(variable.substr(equals + 1)))
            throw std::runtime_error(std::string(name) + " is " + *refused);
    }

    auto run = std::make_shared<Run>();
    run->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (run->wake < 0)
        throw std::runtime_error("cannot watch a run");
    {
        std::lock_guard lock(mutex_);
        if (runs_.contains(id))
            throw std::runtime_error("a run with this id runs already");
        runs_[id] = run;
        ++active_;
    }
    std::thread([this, id, directory = request[2], limit = std::chrono::milliseconds(*limit),
                 variables = std::move(variables), words = std::move(words), run]() mutable {
        try {
            execute(id, std::move(directory), limit, std::move(variables), std::move(words), run);
        } catch (const std::exception& error) {
            answer({"error", id, error.what()});
        }
        std::lock_guard lock(mutex_);
        runs_.erase(id);
        --active_;
        ended_.notify_all();
    }).detach();
}

void Server::execute(const std::string& id, std::string directory, std::chrono::milliseconds limit,
                     std::vector<std::string> variables, std::vector<std::string> words,
                     const std::shared_ptr<Run>& run) {
    int output[2], errors[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        throw std::runtime_error("cannot make a pipe");
    }
    std::vector<std::string> environment{
        "PATH=/usr/bin:/bin",          "LANG=C.UTF-8",
        "GIT_TERMINAL_PROMPT=0",       "TMPDIR=/tmp",
        "HOME=" + home.path(),         "GNUPGHOME=" + home.gnupg(),
        "GIT_CONFIG_GLOBAL=/dev/null",
    };
    environment.insert(environment.end(), variables.begin(), variables.end());
    words = pinned(std::move(words));
    words.insert(words.begin(), gitProgram);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    auto argv = pointers(words);
    auto envp = pointers(environment);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, gitProgram, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(output[1]);
    close(errors[1]);
    if (spawned != 0) {
        close(output[0]);
        close(errors[0]);
        throw std::runtime_error("cannot start git: " + std::string(std::strerror(spawned)));
    }

    std::array<std::string, 2> kept;
    std::array<int, 2> open{output[0], errors[0]};
    bool cutOff = false;
    enum class Stop { none, timeout, cancelled, cutOff } stop = Stop::none;
    auto deadline = Clock::now() + limit;
    std::optional<Clock::time_point> killDue;
    std::array<char, 65536> chunk{};
    while (open[0] >= 0 || open[1] >= 0) {
        auto now = Clock::now();
        if (stop == Stop::none) {
            if (run->cancelled)
                stop = Stop::cancelled;
            else if (now >= deadline)
                stop = Stop::timeout;
            else if (cutOff)
                stop = Stop::cutOff;
            if (stop != Stop::none) {
                signalGroup(pid, SIGTERM);
                killDue = now + termGrace;
            }
        }
        if (killDue && now >= *killDue) {
            signalGroup(pid, SIGKILL);
            // A process that left the group may still hold the pipes: it is not waited for.
            break;
        }
        auto until = killDue ? *killDue : deadline;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        std::vector<pollfd> watched{{run->wake, POLLIN, 0}};
        for (int fd : open)
            if (fd >= 0)
                watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(wait, INT_MAX))) < 0 &&
            errno != EINTR)
            break;
        for (const auto& entry : watched) {
            if (entry.revents == 0)
                continue;
            if (entry.fd == run->wake) {
                eventfd_t ignored;
                eventfd_read(run->wake, &ignored);
                continue;
            }
            std::size_t index = entry.fd == open[0] ? 0 : 1;
            ssize_t got = read(entry.fd, chunk.data(), chunk.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                close(open[index]);
                open[index] = -1;
                continue;
            }
            auto limit = index == 0 ? maximumOutput : maximumErrors;
            auto room = limit - std::min(limit, kept[index].size());
            kept[index].append(chunk.data(), std::min(room, static_cast<std::size_t>(got)));
            if (static_cast<std::size_t>(got) > room)
                cutOff = true;
        }
    }
    for (int fd : open)
        if (fd >= 0)
            close(fd);
    // Whatever git left running in its group goes with it; the group is signalled while its leader
    // is not yet reaped, so it cannot be another's.
    signalGroup(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    switch (stop) {
    case Stop::timeout:
        answer({"timeout", id});
        return;
    case Stop::cancelled:
        answer({"cancelled", id});
        return;
    case Stop::none:
    case Stop::cutOff:
        break;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    // Built by moves: a braced list would copy an output of up to 128 MiB once more.
    std::vector<std::string> result;
    result.reserve(6);
    result.emplace_back("result");
    result.push_back(id);
    result.push_back(std::to_string(code));
    result.push_back(std::move(kept[0]));
    result.push_back(std::move(kept[1]));
    result.emplace_back(cutOff ? "1" : "0");
    answer(result);
}

std::string Server::makeFolder() {
    std::string pattern = "/tmp/corvanta-git-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    std::lock_guard lock(mutex_);
    folders_.insert(pattern);
    return pattern;
}

std::string Server::writeFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    {
        std::lock_guard lock(mutex_);
        if (!folders_.contains(folder))
            throw std::runtime_error("not a scratch folder of this server: " + folder);
    }
    if (!isPlainName(name))
        throw std::runtime_error("not a plain file name: " + name);
    auto path = folder + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make " + path);
    bool written = writeAll(fd, bytes);
    close(fd);
    if (!written) {
        unlink(path.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

void Server::removeFolder(const std::string& folder) {
    {
        std::lock_guard lock(mutex_);
        if (folders_.erase(folder) == 0)
            throw std::runtime_error("not a scratch folder of this server: " + folder);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void Server::finish() {
    std::unique_lock lock(mutex_);
    for (auto& [id, run] : runs_) {
        run->cancelled = true;
        eventfd_write(run->wake, 1);
    }
    ended_.wait(lock, [&] { return active_ == 0; });
    for (const auto& folder : folders_) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    folders_.clear();
}

} // namespace

bool isAllowedGitVariable(std::string_view name) {
    static const std::set<std::string_view> allowed{
        "GIT_INDEX_FILE",
        "GIT_LITERAL_PATHSPECS",
        "GIT_AUTHOR_NAME",
        "GIT_AUTHOR_EMAIL",
        "GIT_AUTHOR_DATE",
        "GIT_COMMITTER_NAME",
        "GIT_COMMITTER_EMAIL",
        "GIT_COMMITTER_DATE",
        // Where the repository is, as the host checked it: git then reads no location file.
        "GIT_DIR",
        "GIT_COMMON_DIR",
        "GIT_WORK_TREE",
        "GIT_IMPLICIT_WORK_TREE",
    };
    return allowed.contains(name);
}

int serveGit(const Words& words) {
    if (words.size() != 1) {
        std::cerr << "usage: quolt git server WORKSPACE" << std::endl;
        return 2;
    }
    std::array<char, PATH_MAX> resolved{};
    if (!realpath(words[0].c_str(), resolved.data())) {
        std::cerr << "quolt git server: no such folder: " << words[0] << std::endl;
        return 1;
    }
    // A host that went away must not end this process in a write.
    signal(SIGPIPE, SIG_IGN);
    // The agent's processes run as this account: undumpable, this process cannot be traced or read
    // through /proc by them, and so its answers cannot be forged from inside it.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        std::cerr << "quolt git server: cannot make the server untraceable" << std::endl;
        return 1;
    }
    std::optional<Server> made;
    try {
        made.emplace(resolved.data());
    } catch (const std::exception& error) {
        std::cerr << "quolt git server: " << error.what() << std::endl;
        return 1;
    }
    auto& server = *made;
    if (!server.answer({"ready", "1"}))
        return 1;
    fieldframes::Reader reader(maximumRequest);
    std::array<char, 65536> chunk{};
    int code = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        try {
            while (auto request = reader.next())
                server.handle(*request);
        } catch (const fieldframes::MalformedFrame& error) {
            std::cerr << "quolt git server: " << error.what() << std::endl;
            code = 1;
            break;
        }
    }
    server.finish();
    return code;
}

} // namespace corvanta::quolt
