/*
 * Spawns one child process, signals it and collects its end status. start() comes first, since the
 * other calls work on the pid it stores. A caller's loop then polls endDescriptor() with
 * millisecondsUntilKill() as the timeout, and calls reapIfEnded() and killIfDue() on each turn.
 * Once status_ is set the child counts as reaped, and neither signals nor waits touch its pid
 * again. The members have no lock; the fallback waiter thread works on copies of the pid and the
 * event descriptor.
 */
#include "CorvantaData/Processes/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr auto killDelay = std::chrono::seconds(1);

// Called through syscall(): the C library's own declarations of these are unusable from C++ here.
int openPidDescriptor(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}
void sendSignal(int pidDescriptor, int number) {
    syscall(SYS_pidfd_send_signal, pidDescriptor, number, nullptr, 0);
}

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
    posix_spawnattr_t attributes;
    Attributes() { posix_spawnattr_init(&attributes); }
    ~Attributes() { posix_spawnattr_destroy(&attributes); }
};

// Builds the null-terminated array that posix_spawn expects. The pointers borrow the strings' own
// buffers, so `texts` must outlive the result and stay unmodified while it is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments, std::optional<std::string> workingDirectory,
                           std::vector<std::string> environment)
    : arguments_(std::move(arguments)), workingDirectory_(std::move(workingDirectory)),
      environment_(std::move(environment)) {}

ChildProcess::~ChildProcess() {
    // The kill precedes the wait, which would otherwise block for as long as the child chose to
    // run. With the child gone the waiter thread's waitid returns, so the join ends, and the event
    // is closed only after the thread has made its last write to it.
    if (pid_ > 0 && !status_) {
        signal(SIGKILL);
        waitForEnd();
    }
    if (endWaiter_.joinable())
        endWaiter_.join();
    if (pidDescriptor_ >= 0)
        close(pidDescriptor_);
    if (endEvent_ >= 0)
        close(endEvent_);
}

void ChildProcess::start(int outputDescriptor, int errorDescriptor, int inputDescriptor) {
    FileActions files;
    // Every descriptor of ours is close-on-exec; these three are the child's only inheritance.
    posix_spawn_file_actions_adddup2(&files.actions, outputDescriptor, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, errorDescriptor, STDERR_FILENO);
    if (inputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&files.actions, inputDescriptor, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (workingDirectory_)
        posix_spawn_file_actions_addchdir_np(&files.actions, workingDirectory_->c_str());

    // The application ignores SIGPIPE; the child gets the usual behaviour back, and a clean mask.
    Attributes attributes;
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes.attributes, &mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup_) {
        // Zero makes the child's own pid the group number, which is why signal() can hand pid_ to
        // killpg.
        posix_spawnattr_setpgroup(&attributes.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes.attributes, flags);

    auto argv = pointers(arguments_);
    auto envp = pointers(environment_);
    pid_t pid = -1;
    // Starts out nonzero so that the ordinary spawn below also runs when the direct one is not
    // attempted.
    int error = -1;
    // The count includes the closing null: two arguments give 3, and argv + 1 then still holds one
    // name for the program. A single argument gives 2 and would leave it an empty list.
    if (directExecutable_ && argv.size() > 2)
        error = posix_spawn(&pid, directExecutable_->c_str(), &files.actions, &attributes.attributes,
                            argv.data() + 1, envp.data());
    if (error != 0)
        error = posix_spawn(&pid, argv[0], &files.actions, &attributes.attributes, argv.data(), envp.data());
    // posix_spawn returns its error number instead of setting errno, so that value goes into the
    // exception.
    if (error != 0) {
        std::string what = "Could not start " + arguments_.front();
        if (workingDirectory_)
            what += " in " + *workingDirectory_;
        throw std::system_error(error, std::generic_category(), what);
    }
    pid_ = pid;
}

int ChildProcess::endDescriptor() {
    if (pidDescriptor_ >= 0)
        return pidDescriptor_;
    if (endEvent_ >= 0)
        return endEvent_;
    // The child is ours and unreaped, so its pid cannot have been reused yet. Pidfds are close-on-exec.
    pidDescriptor_ = openPidDescriptor(pid_);
    if (pidDescriptor_ >= 0)
        return pidDescriptor_;
    endEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (endEvent_ < 0)
        throw std::system_error(errno, std::generic_category(), "Could not wait for a child process");
    endWaiter_ = std::thread([pid = pid_, event = endEvent_] {
        siginfo_t info{};
        // WNOWAIT leaves the reaping, and with it the pid, to the owner.
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        // Written also when waitid fails for another reason than an interruption, so a poller
        // wakes up and lets reapIfEnded() settle the status.
        eventfd_write(event, 1);
    });
    return endEvent_;
}

// Exit code 3 is stored as 3 and an end by SIGKILL as 9; the stored number alone does not tell the
// two kinds apart.
void ChildProcess::record(int waitStatus) {
    if (WIFEXITED(waitStatus))
        status_ = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        status_ = WTERMSIG(waitStatus);
    else
        status_ = waitStatus;
}

bool ChildProcess::reapIfEnded() {
    if (status_)
        return true;
    for (;;) {
        int waitStatus = 0;
        pid_t result = waitpid(pid_, &waitStatus, WNOHANG);
        if (result == pid_) {
            record(waitStatus);
            return true;
        }
        if (result == 0)
            return false;
        if (errno == EINTR)
            continue;
        // Someone else reaped our child (a SIGCHLD set to be ignored): its status is lost.
        status_ = -1;
        return true;
    }
}

std::int32_t ChildProcess::waitForEnd() {
    // An interrupted wait leaves status_ empty and goes round again; any other failure stores -1,
    // so the loop cannot spin on a child that can no longer be waited for.
    while (!status_) {
        int waitStatus = 0;
        pid_t result = waitpid(pid_, &waitStatus, 0);
        if (result == pid_)
            record(waitStatus);
        else if (result < 0 && errno != EINTR)
            status_ = -1;
    }
    return *status_;
}

void ChildProcess::signal(int number) {
    // Before start() pid_ is -1, which kill() would take as every process we may signal.
    if (pid_ <= 0 || status_)
        return;
    if (pidDescriptor_ >= 0)
        sendSignal(pidDescriptor_, number);
    else
        kill(pid_, number);
    // The group's number is the unreaped child's pid, which no other process can hold meanwhile. The
    // child itself was signalled on its own above, in case it has left the group.
    if (ownGroup_)
        killpg(pid_, number);
}

void ChildProcess::terminate() {
    // Only the first call sets the due time. BoundedProcessOutput::run() calls this on every turn
    // once the limit is exceeded, and rearming would keep pushing the kill away.
    if (status_ || killDue_)
        return;
    signal(SIGTERM);
    killDue_ = std::chrono::steady_clock::now() + killDelay;
}

int ChildProcess::millisecondsUntilKill() const {
    if (!killDue_ || killed_ || status_)
        return -1;
    // Rounded up so that poll() does not wake early: 0.4 ms left gives 1, where truncation would
    // give 0 and a busy loop.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*killDue_ - std::chrono::steady_clock::now());
    // An overdue kill gives 0, so poll() returns at once; a negative number would make it wait
    // without limit.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void ChildProcess::killIfDue() {
    if (!killDue_ || killed_ || status_ || std::chrono::steady_clock::now() < *killDue_)
        return;
    // From here on millisecondsUntilKill() gives -1, so the caller's poll waits for the child's
    // end instead of returning immediately on each turn.
    killed_ = true;
    signal(SIGKILL);
}

} // namespace corvanta
