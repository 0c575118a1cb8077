/*
 * Starts programs with fork and exec and talks to them through pipes. runProcess feeds the input
 * and collects both outputs in one poll loop, then reaps the child; spawnPiped returns a running
 * child, which the caller later hands to endChild. Both build the argument pointers before the
 * fork and share execChild for what happens after it. Pipes are close-on-exec, so a child keeps
 * just the ends put on its standard descriptors.
 */
#include "quolt/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta::quolt {

namespace {

// The pointers lead into the caller's strings, which must stay unchanged until exec. Built before
// the fork, since allocating memory in the child is not async-signal-safe.
std::vector<char*> argumentPointers(const std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (const auto& argument : arguments)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

void makePipe(int fds[2]) {
    // The flag is set as the pipe is made: a child forked by another thread in between could
    // otherwise hold a writing end open, and the reader would never see the end.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
}

int waitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // The shell's convention: a child ended by SIGTERM (15) gives 143.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// In the child after fork: only async-signal-safe calls.
[[noreturn]] void execChild(const std::vector<char*>& pointers, int in, int out, int err, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no signal would come; a changed
    // parent ID shows that.
    if (getppid() != parent)
        _exit(127);
    // Blocked and ignored signals stay so across exec, so the program would otherwise start with
    // this process's settings.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // The copies made by dup2 lack close-on-exec and survive; the original ends close at exec. A
    // descriptor of -1 leaves the inherited one in place.
    if (in >= 0)
        dup2(in, 0);
    if (out >= 0)
        dup2(out, 1);
    if (err >= 0)
        dup2(err, 2);
    execvp(pointers[0], pointers.data());
    // Reached just when exec failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
}

} // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // A non-blocking descriptor is full: wait for room, without a time limit, instead of
            // spinning.
            if (errno == EAGAIN) {
                pollfd wait{fd, POLLOUT, 0};
                poll(&wait, 1, -1);
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

RunResult runProcess(const std::vector<std::string>& arguments, std::string_view input) {
    int in[2], out[2], err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    auto pointers = argumentPointers(arguments);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        execChild(pointers, in[0], out[1], err[1], parent);
    // The parent must drop the child's ends. While it held a writing end itself, the output pipes
    // would never report their end and the loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    RunResult result;
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    int inFd = in[1];
    // A ready pipe promises some room, not enough for the whole input. A blocking write could
    // stall while the child is stuck writing output that nobody reads.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    // Closed at once, so a child that reads its input sees the end instead of waiting.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        // poll skips negative descriptors, so a closed pipe can keep its place in the array.
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd : errFd;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0)
                (i == 0 ? result.output : result.errors).append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t written = write(inFd, input.data(), input.size());
            if (written > 0)
                input.remove_prefix(static_cast<size_t>(written));
            // Closing tells the child that the input is complete. A child that stopped reading
            // makes the write fail; the rest of the input is dropped and its output still
            // collected.
            if ((written < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    result.status = waitStatus(pid);
    return result;
}

void endChild(PipedChild& child) {
    for (int* fd : {&child.input, &child.output}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (child.pid <= 0)
        return;
    auto reapedWithin = [&](int milliseconds) {
        // Polls every 10 ms. A nonzero answer also covers an error such as a child already reaped,
        // where waiting longer would be pointless.
        for (int waited = 0; waited < milliseconds; waited += 10) {
            if (waitpid(child.pid, nullptr, WNOHANG) != 0)
                return true;
            poll(nullptr, 0, 10);
        }
        return false;
    };
    // About 200 ms to leave by itself after its pipes closed, 500 ms more after SIGTERM, then
    // SIGKILL, which cannot be ignored.
    if (!reapedWithin(200)) {
        kill(child.pid, SIGTERM);
        if (!reapedWithin(500)) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
    }
    // Together with the descriptors set to -1, this makes a second call do nothing and keeps a
    // reused process ID from being signalled.
    child.pid = -1;
}

PipedChild spawnPiped(const std::vector<std::string>& arguments) {
    int in[2], out[2];
    makePipe(in);
    makePipe(out);
    auto pointers = argumentPointers(arguments);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        execChild(pointers, in[0], out[1], -1, parent);
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        throw std::runtime_error("cannot start " + arguments.front());
    }
    return {pid, in[1], out[0]};
}

} // namespace corvanta::quolt
