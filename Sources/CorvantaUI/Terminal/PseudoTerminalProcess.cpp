/*
 * Runs a program on a pseudo-terminal and links it to a delegate through the event loop. start
 * forks the child and sets up notifiers: output goes through readOutput to the delegate, input
 * waits in pendingWrites_ until flushWrites gets it out, and a program that cannot be run is
 * reported over a pipe to readFailure. checkExit reaps the child, and finish then passes on the
 * last output, closes the terminal and reports the exit, in that order.
 */
#include "CorvantaUI/Terminal/PseudoTerminalProcess.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <locale.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr std::size_t readChunk = 64 * 1024;
constexpr int readsPerWakeUp = 4; // then yield to the event loop, so a flood cannot starve it

winsize toWinsize(PseudoTerminalWindowSize size) {
    winsize result{};
    result.ws_row = size.rows;
    result.ws_col = size.columns;
    result.ws_xpixel = size.pixelWidth;
    result.ws_ypixel = size.pixelHeight;
    return result;
}

// Follows the shells' convention: a normal exit with 3 gives 3, and death by SIGKILL, signal 9,
// gives 128 + 9 = 137.
int exitCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Ends and reaps a child we no longer watch, off the main thread.
void reapInBackground(pid_t pid) {
    // The thread holds a copy of the pid and nothing of the object, which may be gone long before
    // the child ends.
    std::thread([pid] {
        using namespace std::chrono_literals;
        // 150 tries 20 ms apart give the child about 3 seconds to end by itself before it is
        // killed.
        for (int attempt = 0; attempt < 150; ++attempt) {
            int status = 0;
            const pid_t result = waitpid(pid, &status, WNOHANG);
            if (result == pid || (result < 0 && errno != EINTR)) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool localeExists(const char* name) {
    // newlocale returns null for a locale that is not installed, and the program's own locale is
    // left unchanged.
    locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (!locale) {
        return false;
    }
    freelocale(locale);
    return true;
}

// In the child: one write, so the parent reads the tag and the error together.
[[noreturn]] void reportFailure(int pipe, char tag, int error) {
    // The report is one tag byte, 'd' for the directory or 'x' for the program, followed by the
    // raw errno. A write this small to a pipe is not split.
    char report[1 + sizeof(int)];
    report[0] = tag;
    std::memcpy(report + 1, &error, sizeof error);
    (void)!::write(pipe, report, sizeof report);
    // _exit skips the exit handlers and buffered output that the child inherited from the parent.
    _exit(127);
}

bool executable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

} // namespace

PseudoTerminalProcess::PseudoTerminalProcess(PseudoTerminalProcessDelegate* delegate, QObject* parent)
    : QObject(parent), delegate_(delegate) {}

PseudoTerminalProcess::~PseudoTerminalProcess() {
    // Cleared first, so nothing below can call back into an owner that may itself be in
    // destruction.
    delegate_ = nullptr;
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGHUP);
        kill(pid_, SIGTERM);
        // The child still has to be reaped or it stays a zombie, but waiting here would block the
        // caller.
        reapInBackground(pid_);
    }
    closeTerminal();
}

std::vector<std::string> PseudoTerminalProcess::defaultEnvironment() {
    // Debian installs only C.UTF-8 unless asked for more; either way the shell gets UTF-8.
    std::vector<std::string> environment = {
        "TERM=xterm-256color",
        "COLORTERM=truecolor",
        localeExists("en_US.UTF-8") ? "LANG=en_US.UTF-8" : "LANG=C.UTF-8",
    };
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "HOME"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

// Tries zsh, then the shell from the user database, then SHELL, and takes the first that can be
// executed. /bin/sh is the last resort and is not tested.
std::string PseudoTerminalProcess::loginShell() {
    if (executable("/bin/zsh")) {
        return "/bin/zsh";
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_shell && executable(entry->pw_shell)) {
        return entry->pw_shell;
    }
    if (const char* shell = std::getenv("SHELL"); shell && executable(shell)) {
        return shell;
    }
    return "/bin/sh";
}

bool PseudoTerminalProcess::start(const std::string& executablePath,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment,
                                  const std::string& workingDirectory) {
    // pid_ keeps its value after the child has ended, so an object that has once forked refuses a
    // second start.
    if (pid_ > 0) {
        return false;
    }
    // Everything the child needs is made before the fork: after it only async-signal-safe calls run.
    std::vector<std::string> words;
    words.push_back(executablePath);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, so they are taken only once the vector is
    // complete; growing it later could move the strings.
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    int failure[2];
    // Close-on-exec is what signals success: a working exec closes the child's end and the parent
    // reads end of file, while a failed one leaves it open for the report.
    if (pipe2(failure, O_CLOEXEC) != 0) {
        if (delegate_) {
            delegate_->processFailedToStart(std::string("cannot make a pipe: ") + std::strerror(errno));
        }
        return false;
    }
    winsize size = toWinsize(delegate_ ? delegate_->windowSize() : PseudoTerminalWindowSize{24, 80, 0, 0});
    // Only the missing part is filled in: 0 rows by 100 columns becomes 24 by 100.
    if (size.ws_row == 0 || size.ws_col == 0) {
        size.ws_row = size.ws_row ? size.ws_row : 24;
        size.ws_col = size.ws_col ? size.ws_col : 80;
    }
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        // Saved at once, because the close calls below may change errno.
        const int error = errno;
        close(failure[0]);
        close(failure[1]);
        if (delegate_) {
            delegate_->processFailedToStart(std::string("cannot open a pseudo-terminal: ") +
                                            std::strerror(error));
        }
        return false;
    }
    if (pid == 0) {
        // The child: plain signal handling, no descriptors of ours, then the program.
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        // Ignored signals stay ignored across exec, so they are reset here, as is the blocked mask
        // below. The calls for SIGKILL and SIGSTOP fail, which does no harm.
        for (int signal = 1; signal < NSIG; ++signal) {
            sigaction(signal, &plain, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Descriptors from 3 up are marked to close on exec and not closed now, since the failure
        // pipe is still needed until then.
        syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            reportFailure(failure[1], 'd', errno);
        }
        execve(argv[0], argv.data(), envp.data());
        reportFailure(failure[1], 'x', errno);
    }
    // While the parent held its own copy of the write end, the pipe would never reach end of file.
    close(failure[1]);
    pid_ = pid;
    exited_ = false;
    master_ = master;
    failurePipe_ = failure[0];
    // Reads and writes happen on the event loop's thread, so they must return with EAGAIN and not
    // wait.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(failurePipe_, F_SETFL, fcntl(failurePipe_, F_GETFL) | O_NONBLOCK);

    readNotifier_ = new QSocketNotifier(static_cast<qintptr>(master_), QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readOutput(); });
    writeNotifier_ = new QSocketNotifier(static_cast<qintptr>(master_), QSocketNotifier::Write, this);
    // A terminal is nearly always writable, so this notifier would fire without pause; flushWrites
    // turns it on only while bytes are waiting.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { flushWrites(); });

    executable_ = executablePath;
    workingDirectory_ = workingDirectory;
    failureNotifier_ = new QSocketNotifier(static_cast<qintptr>(failurePipe_), QSocketNotifier::Read, this);
    connect(failureNotifier_, &QSocketNotifier::activated, this, [this] { readFailure(); });

    // A process descriptor becomes readable when the child ends. Where the kernel does not offer
    // one, a timer asks every 50 ms.
    processDescriptor_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (processDescriptor_ >= 0) {
        fcntl(processDescriptor_, F_SETFD, FD_CLOEXEC);
        exitNotifier_ =
            new QSocketNotifier(static_cast<qintptr>(processDescriptor_), QSocketNotifier::Read, this);
        connect(exitNotifier_, &QSocketNotifier::activated, this, [this] { checkExit(); });
    } else {
        exitPoll_ = new QTimer(this);
        exitPoll_->setInterval(50);
        connect(exitPoll_, &QTimer::timeout, this, [this] { checkExit(); });
        exitPoll_->start();
    }
    return true;
}

void PseudoTerminalProcess::readFailure() {
    if (failurePipe_ < 0) {
        return;
    }
    std::array<char, 1 + sizeof(int)> report{};
    const ssize_t got = ::read(failurePipe_, report.data(), report.size());
    // Nothing has arrived yet, so the pipe stays open for a later call.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    // The notifier is switched off before its descriptor is closed, as the number may soon belong
    // to something else.
    failureNotifier_->setEnabled(false);
    close(failurePipe_);
    failurePipe_ = -1;
    if (got != static_cast<ssize_t>(report.size())) {
        return; // closed by a successful exec
    }
    int error = 0;
    std::memcpy(&error, report.data() + 1, sizeof error);
    const std::string message = report[0] == 'd'
                                    ? "cannot enter " + workingDirectory_ + ": " + std::strerror(error)
                                    : "cannot run " + executable_ + ": " + std::strerror(error);
    if (delegate_) {
        delegate_->processFailedToStart(message);
    }
}

void PseudoTerminalProcess::readOutput() {
    std::vector<std::uint8_t> buffer(readChunk);
    // At most 4 reads of 64 KiB, so 256 KiB, are passed on per wake-up; the notifier fires again
    // for the rest. master_ is tested each round because closeTerminal sets it to -1.
    for (int round = 0; round < readsPerWakeUp && master_ >= 0; ++round) {
        const ssize_t got = ::read(master_, buffer.data(), buffer.size());
        if (got > 0) {
            if (delegate_) {
                delegate_->processOutput(
                    std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
            }
            continue;
        }
        if (got < 0 && (errno == EINTR)) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // EIO: every holder of the terminal's other side has closed it.
        if (readNotifier_) {
            // A terminal that has hung up stays readable, so the notifier would fire endlessly. If
            // the child is still running, checkExit does nothing and its end is noticed later.
            readNotifier_->setEnabled(false);
        }
        checkExit();
        return;
    }
}

void PseudoTerminalProcess::write(std::span<const std::uint8_t> bytes) {
    if (master_ < 0 || bytes.empty()) {
        return;
    }
    // New bytes go behind those still waiting, which keeps the input in order.
    pendingWrites_.insert(pendingWrites_.end(), bytes.begin(), bytes.end());
    flushWrites();
}

void PseudoTerminalProcess::flushWrites() {
    while (!pendingWrites_.empty() && master_ >= 0) {
        const ssize_t done = ::write(master_, pendingWrites_.data(), pendingWrites_.size());
        if (done > 0) {
            // Only what the terminal took is removed: if it takes 4 of 10 bytes, the other 6 go
            // out in the next round.
            pendingWrites_.erase(pendingWrites_.begin(), pendingWrites_.begin() + done);
            continue;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The terminal's input is full; the notifier calls this method again once there is
            // room.
            writeNotifier_->setEnabled(true);
            return;
        }
        pendingWrites_.clear(); // the terminal is gone
    }
    if (writeNotifier_) {
        writeNotifier_->setEnabled(false);
    }
}

void PseudoTerminalProcess::setWindowSize(PseudoTerminalWindowSize size) {
    if (master_ < 0) {
        return;
    }
    const winsize value = toWinsize(size);
    // The kernel tells the foreground program of a changed size with SIGWINCH.
    ioctl(master_, TIOCSWINSZ, &value);
}

void PseudoTerminalProcess::checkExit() {
    if (pid_ <= 0 || exited_) {
        return;
    }
    int status = 0;
    pid_t result;
    do {
        // WNOHANG gives 0 while the child is running, and then neither branch below applies. An
        // error means there is no status to collect, so -1 is reported.
        result = waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        finish(exitCode(status));
    } else if (result < 0) {
        finish(-1);
    }
}

void PseudoTerminalProcess::finish(int status) {
    // Set before any call to the delegate, so that a checkExit reached from there returns at once
    // and the exit is reported once.
    exited_ = true;
    // The child may have ended before the pipe's notifier ran; reading it here puts the reason for
    // a failed start ahead of the exit.
    readFailure();
    // What the child wrote before it ended is still in the terminal; pass it on first.
    if (master_ >= 0 && delegate_) {
        std::vector<std::uint8_t> buffer(readChunk);
        // The limit of 64 reads, at most 4 MiB, is needed because a background program that still
        // holds the terminal could go on writing.
        for (int round = 0; round < 64; ++round) {
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            delegate_->processOutput(
                std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
    closeTerminal();
    if (delegate_) {
        delegate_->processExited(status);
    }
}

void PseudoTerminalProcess::terminate() {
    if (!running()) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!killTimer_) {
        killTimer_ = new QTimer(this);
        killTimer_->setSingleShot(true);
        connect(killTimer_, &QTimer::timeout, this, [this] {
            // Asked again when the timer fires, because the child may have ended meanwhile and its
            // pid may no longer be its own.
            if (running()) {
                kill(pid_, SIGKILL);
            }
        });
    }
    // The child has 3 seconds to end after SIGTERM; calling terminate again sends the signal once
    // more and starts the wait anew.
    killTimer_->start(3000);
}

void PseudoTerminalProcess::closeTerminal() {
    // Notifiers go before the descriptors they watch. Each pointer is set to null and each
    // descriptor to -1, so a second call, as from the destructor after finish, finds nothing left
    // to close.
    for (QSocketNotifier** notifier : {&readNotifier_, &writeNotifier_, &exitNotifier_, &failureNotifier_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater(); // it may be the one whose signal is running
            *notifier = nullptr;
        }
    }
    if (exitPoll_) {
        exitPoll_->stop();
    }
    if (killTimer_) {
        killTimer_->stop();
    }
    for (int* descriptor : {&master_, &processDescriptor_, &failurePipe_}) {
        if (*descriptor >= 0) {
            close(*descriptor);
            *descriptor = -1;
        }
    }
    pendingWrites_.clear();
}

} // namespace corvanta
