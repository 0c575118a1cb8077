#include "sandbox/GroupSupervisor.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta::sandbox {

namespace {

// How long the group has to end after a terminating signal before it is killed.
constexpr time_t graceSeconds = 1;

sigset_t awaitedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&set, number);
    return set;
}

// In the child after fork (the runner has no other threads).
[[noreturn]] void runChild(const std::function<void()>& start, const sigset_t& previous) {
    setpgid(0, 0);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    start();
    _exit(126);
}

// The child's end, reaped; none while it runs.
bool reaped(pid_t child, int& status) {
    for (;;) {
        pid_t result = waitpid(child, &status, WNOHANG);
        if (result == child)
            return true;
        if (result < 0 && errno == EINTR)
            continue;
        return result < 0; // an error: nothing left to wait for
    }
}

} // namespace

int superviseInOwnGroup(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = arguments;
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return superviseInOwnGroup(std::function<void()>([&] { execv(pointers[0], pointers.data()); }));
}

int superviseInOwnGroup(const std::function<void()>& start) {
    const sigset_t awaited = awaitedSignals();
    // Taken as they come, whatever this process inherited for them: an ignored SIGCHLD would leave no
    // end to wait for.
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD})
        signal(number, SIG_DFL);
    sigset_t previous;
    // Held from here on, so that none is lost between the fork and the wait below.
    sigprocmask(SIG_BLOCK, &awaited, &previous);
    const pid_t parent = getppid();
    // sudo killed after its grace: its end reaches the group as a terminating signal.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        raise(SIGTERM);

    pid_t child = fork();
    if (child < 0)
        return 126;
    if (child == 0)
        runChild(start, previous);
    // Set on both sides, as shells do: whichever runs first, the group exists before a signal is sent.
    setpgid(child, child);

    int status = 0;
    bool ending = false;
    for (;;) {
        siginfo_t info{};
        timespec grace{graceSeconds, 0};
        int number = ending ? sigtimedwait(&awaited, &info, &grace) : sigwaitinfo(&awaited, &info);
        if (number < 0) {
            if (errno == EAGAIN)
                kill(-child, SIGKILL); // the grace is over
            continue;
        }
        if (number == SIGCHLD) {
            if (reaped(child, status))
                break;
            continue;
        }
        kill(-child, number);
        ending = true;
    }
    // Whatever of the group is left once a terminating signal was forwarded goes with the run.
    if (ending)
        kill(-child, SIGKILL);
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        signal(number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, number);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(number);
        return 128 + number;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

} // namespace corvanta::sandbox
