#include "sandbox/GroupSupervisor.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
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

int superviseInOwnGroup(const std::vector<std::string>& arguments, int hostDescriptor) {
    std::vector<std::string> words = arguments;
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return superviseInOwnGroup(std::function<void()>([&] { execv(pointers[0], pointers.data()); }),
                               hostDescriptor);
}

int superviseInOwnGroup(const std::function<void()>& start, int hostDescriptor) {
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
    // Read beside the host's end; close-on-exec, so the command never holds it.
    const int signals = signalfd(-1, &awaited, SFD_CLOEXEC);
    if (signals < 0)
        return 126;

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
        pollfd watched[2] = {{signals, POLLIN, 0}, {hostDescriptor, POLLIN, 0}};
        // The host's end counts once: after it the run is ending anyway.
        const nfds_t count = !ending && hostDescriptor >= 0 ? 2 : 1;
        int ready = poll(watched, count, ending ? graceSeconds * 1000 : -1);
        if (ready < 0)
            continue; // interrupted
        if (ready == 0) {
            kill(-child, SIGKILL); // the grace is over
            continue;
        }
        if (count == 2 && watched[1].revents != 0) {
            // The host is gone: the run ends as at its limit.
            kill(-child, SIGTERM);
            ending = true;
            continue;
        }
        signalfd_siginfo info{};
        if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        const int number = static_cast<int>(info.ssi_signo);
        if (number == SIGCHLD) {
            if (reaped(child, status))
                break;
            continue;
        }
        kill(-child, number);
        ending = true;
    }
    close(signals);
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
