/*
 * Keeps a sandbox alive across separate commands and runs commands inside it. A keeper process
 * holds the namespaces: startServerKeeper launches it detached through bubblewrap and polls
 * findServerKeeper until it appears in /proc, and runInServerNamespace joins the namespaces of a
 * given keeper and runs a command there. keepServerNamespace is the waiting loop, which returns
 * once no other process has been around for a while. No record of the keeper is stored: each
 * search recognises it again by its owner, command line and user namespace.
 */
#include "sandbox/ServerNamespace.h"

#include "sandbox/BubblewrapCommand.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <linux/nsfs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvanta::sandbox {

namespace {

// Reads to the end of the stream rather than by file size, as files in /proc report a size of 0. A
// file that cannot be opened, such as that of a process just ended, gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool isNumber(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// The real uid a process's status names, or -1.
long realUser(const std::string& directory) {
    std::ifstream status(directory + "/status");
    // The line holds several ids after "Uid:"; strtol skips the tab and stops after the first, the
    // real one.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Uid:"))
            return std::strtol(line.c_str() + 4, nullptr, 10);
    return -1;
}

// The start time of a process in clock ticks after boot (the 22nd field of its stat).
unsigned long long startTime(const std::string& directory) {
    auto text = readText(directory + "/stat");
    // The process name stands in parentheses and may itself hold spaces or ")", so counting fields
    // is reliable only after the last one.
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return ~0ULL;
    // The name is field 2, so two characters past its ")" field 3 begins; nineteen steps from
    // there lead to field 22.
    std::size_t at = close + 2;
    for (int field = 3; field < 22 && at != std::string::npos; ++field)
        at = text.find(' ', at) + 1;
    return at == std::string::npos ? ~0ULL : std::strtoull(text.c_str() + at, nullptr, 10);
}

// Whether the user namespace of the process lies at most two below this process's own: bubblewrap
// makes one or two (an outer one to set up in, the command's inside it). A namespace an agent makes
// lies below the command's, a third level or deeper.
bool userNamespaceIsMadeForUs(const std::string& directory, const struct stat& ours) {
    int current = open((directory + "/ns/user").c_str(), O_RDONLY | O_CLOEXEC);
    // The first round compares the parent of the process's namespace, the second its grandparent.
    // The namespace itself is not compared, so a process in the same user namespace as this one is
    // not accepted. Each descriptor is closed as soon as its parent is open.
    for (int level = 0; current >= 0 && level < 2; ++level) {
        int parent = ioctl(current, NS_GET_PARENT);
        close(current);
        current = parent;
        struct stat info {};
        // A namespace is identified by device and inode together, as two descriptors for the same
        // one have different numbers.
        if (current >= 0 && fstat(current, &info) == 0 && info.st_dev == ours.st_dev &&
            info.st_ino == ours.st_ino) {
            close(current);
            return true;
        }
    }
    if (current >= 0)
        close(current);
    return false;
}

// Ends with _exit because the forked child calls it too: exit handlers and buffers copied from the
// parent must not run or be written twice.
[[noreturn]] void fail(const std::string& what) {
    std::cerr << "corvanta-sandbox: " << what << ": " << std::strerror(errno) << std::endl;
    _exit(126);
}

} // namespace

// Scans all processes and answers the oldest match, so callers that each started a keeper settle
// on the same one once both are visible.
std::optional<pid_t> findServerKeeper(const std::string& runnerPath) {
    struct stat ours {};
    if (stat("/proc/self/ns/user", &ours) != 0)
        return std::nullopt;
    // The form of /proc's cmdline, where a zero byte ends each word. The whole text has to be
    // equal, so a bubblewrap process that carries these two words at the end of its own does not
    // match.
    const std::string wanted = runnerPath + '\0' + keeperWord + '\0';
    const long uid = static_cast<long>(getuid());
    std::optional<pid_t> found;
    unsigned long long earliest = ~0ULL;
    DIR* proc = opendir("/proc");
    if (!proc)
        return std::nullopt;
    while (dirent* entry = readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        std::string directory = std::string("/proc/") + entry->d_name;
        // A process that ends during the scan fails one of these reads and is skipped.
        if (realUser(directory) != uid || readText(directory + "/cmdline") != wanted ||
            !userNamespaceIsMadeForUs(directory, ours))
            continue;
        auto started = startTime(directory);
        if (!found || started < earliest) {
            found = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
            earliest = started;
        }
    }
    closedir(proc);
    return found;
}

std::optional<pid_t> startServerKeeper(const SandboxProfile& profile, const std::string& runnerPath,
                                       const std::optional<std::string>& home) {
    auto words = bubblewrapCommand(profile, {runnerPath, keeperWord}, SandboxLifetime::detached, home);
    std::vector<char*> pointers;
    // The pointers lead into the strings of words, which therefore must not change before the
    // exec.
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    pid_t first = fork();
    if (first < 0)
        return std::nullopt;
    if (first == 0) {
        // Twice forked: the sandbox belongs to no one here, and no one here waits for it.
        setsid();
        // The middle process exits at once and leaves its child an orphan in the new session. A
        // failed fork exits the same way; the caller then notices it only by the timeout below.
        if (fork() != 0)
            _exit(0);
        int null = open("/dev/null", O_RDWR);
        for (int descriptor : {0, 1, 2})
            dup2(null, descriptor);
        // Closes everything from descriptor 3 up, so the long-lived sandbox holds no pipe or file
        // of the caller open. The standard three already lead to /dev/null.
        syscall(SYS_close_range, 3U, ~0U, 0U);
        // A signal mask survives exec, so signals the caller had blocked would otherwise stay
        // blocked in the sandbox.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(pointers[0], pointers.data());
        _exit(126);
    }
    // Collects the middle process so that it does not stay a zombie; it ends right after its fork,
    // so the wait is short.
    while (waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Nothing reports back from the detached process, so its appearance in /proc is the only sign
    // of success. A failed exec shows as no answer after five seconds.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (auto keeper = findServerKeeper(runnerPath))
            return keeper;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

int keepServerNamespace(int idleSeconds) {
    // With this off, a process of the same account cannot trace this one unless it holds
    // CAP_SYS_PTRACE over it.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const pid_t self = getpid();
    // Counting from the start gives the first command the full idle time to arrive.
    auto lastSeen = std::chrono::steady_clock::now();
    for (;;) {
        bool others = false;
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                if (!isNumber(entry->d_name))
                    continue;
                pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
                // Process 1 and this process are there for as long as the loop runs, so they do
                // not count as use.
                if (pid != 1 && pid != self) {
                    others = true;
                    break;
                }
            }
            closedir(proc);
        }
        auto now = std::chrono::steady_clock::now();
        // With idleSeconds 30 and another process last seen at second 100, the loop returns at the
        // first look after second 130.
        if (others)
            lastSeen = now;
        else if (now - lastSeen > std::chrono::seconds(idleSeconds))
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Does not return: it ends by the command's exit status or signal, or with 126 when a step fails.
// The calling process itself moves into the namespaces, so it can do no other work afterwards.
void runInServerNamespace(pid_t keeper, const SandboxProfile& profile,
                          const std::vector<std::string>& command, const std::optional<std::string>& home) {
    auto path = "/proc/" + std::to_string(keeper) + "/ns/";
    // All three are opened before the first join, because the keeper's number is valid only in the
    // /proc seen from here.
    int user = open((path + "user").c_str(), O_RDONLY | O_CLOEXEC);
    int mount = open((path + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
    int pids = open((path + "pid").c_str(), O_RDONLY | O_CLOEXEC);
    if (user < 0 || mount < 0 || pids < 0)
        fail("cannot reach the terminal server's sandbox");
    // Each namespace is joined from inside the user namespace that owns it, which gives the right to;
    // bubblewrap makes the mounts in an outer one and runs the command in an inner one. Once the
    // mounts are joined, /proc is the sandbox's, so the current user namespace is tracked here.
    struct stat current {};
    if (stat("/proc/self/ns/user", &current) != 0)
        fail("cannot read this process's namespaces");
    auto enter = [&current](int userNamespace) {
        struct stat wanted {};
        if (fstat(userNamespace, &wanted) != 0)
            return false;
        // setns refuses the user namespace a process is already in, so that case has to count as
        // success without a call.
        if (wanted.st_dev == current.st_dev && wanted.st_ino == current.st_ino)
            return true;
        if (setns(userNamespace, CLONE_NEWUSER) != 0)
            return false;
        current = wanted;
        return true;
    };
    auto enterOwner = [&enter](int of) {
        int owner = ioctl(of, NS_GET_USERNS);
        bool entered = owner >= 0 && enter(owner);
        if (owner >= 0)
            close(owner);
        return entered;
    };
    // The order runs from the outer user namespace to the inner one, since entering an inner one
    // gives up the rights in the outer. Where bubblewrap made a single user namespace, the later
    // enter calls find it already current.
    if (!enterOwner(mount) || setns(mount, CLONE_NEWNS) != 0 || !enterOwner(pids) ||
        setns(pids, CLONE_NEWPID) != 0 || !enter(user))
        fail("cannot join the terminal server's sandbox");
    close(user);
    close(mount);
    close(pids);
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    std::vector<std::string> words = command;
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    // Only a child enters the PID namespace.
    pid_t child = fork();
    if (child < 0)
        fail("cannot start the command");
    if (child == 0) {
        // A fork clears this setting, so the child sets its own. Together the two form a chain:
        // when this process's parent dies, this process is killed, and the command with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!home || chdir(home->c_str()) != 0)
            if (chdir("/") != 0)
                _exit(126);
        // Only the variables are applied here. The mounts are those the keeper was started with,
        // so a changed path rule has no effect on a running sandbox.
        for (const auto& rule : profile.rules)
            if (rule.kind == SandboxRule::Kind::set)
                setenv(rule.path.c_str(), rule.value.c_str(), 1);
        // As bubblewrap leaves its commands: no capability to gain back, and none to gain by a program.
        for (int capability = 0; capability < 64; ++capability)
            prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        // Searches PATH, which a "set" rule may just have changed; the variables therefore have to
        // be in place before it.
        execvp(pointers[0], pointers.data());
        fail(std::string("cannot run ") + pointers[0]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            _exit(126);
    // Ends by the same signal, so the caller sees what it would have seen from the command itself.
    // The exit is the fallback: 143 for SIGTERM, which is 15.
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        _exit(128 + WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

} // namespace corvanta::sandbox
