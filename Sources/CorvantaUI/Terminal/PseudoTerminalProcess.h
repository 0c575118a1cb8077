#pragma once

// A child process on a pseudo-terminal (forkpty): its output is read through the event loop, input
// is written without blocking, and its end is noticed through a process descriptor. All on the main
// thread; nothing here waits for the child.

#include <QObject>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace corvanta {

struct PseudoTerminalWindowSize {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t pixelWidth = 0;
    std::uint16_t pixelHeight = 0;
};

class PseudoTerminalProcessDelegate {
public:
    virtual ~PseudoTerminalProcessDelegate() = default;
    virtual void processOutput(std::span<const std::uint8_t> bytes) = 0;
    // The child ended; `status` is its exit code, or 128 plus the signal that ended it.
    virtual void processExited(int status) = 0;
    // The size the terminal has now; asked when the child starts.
    virtual PseudoTerminalWindowSize windowSize() = 0;
    virtual void processFailedToStart(const std::string& message) { (void)message; }
};

class PseudoTerminalProcess : public QObject {
    Q_OBJECT

public:
    explicit PseudoTerminalProcess(PseudoTerminalProcessDelegate* delegate, QObject* parent = nullptr);
    // A child still running is hung up on and terminated; it is reaped in the background.
    ~PseudoTerminalProcess() override;

    // Starts `executable` (a path) with `arguments` (not counting the program name), exactly
    // `environment` ("NAME=value" entries) and `workingDirectory`. False, after telling the delegate,
    // when no terminal or process could be made; a failed exec is told to the delegate later.
    bool start(const std::string& executable, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& workingDirectory);

    void write(std::span<const std::uint8_t> bytes);
    void setWindowSize(PseudoTerminalWindowSize size);
    bool running() const { return pid_ > 0 && !exited_; }
    pid_t processId() const { return pid_; }
    // Asks the child to end (SIGTERM), and kills it when it has not ended a few seconds later.
    void terminate();

    // "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=…" and the login variables of our own
    // environment that are set.
    static std::vector<std::string> defaultEnvironment();
    // zsh where installed, else the user's login shell, else /bin/sh.
    static std::string loginShell();

private:
    void readOutput();
    void readFailure();
    void flushWrites();
    void checkExit();
    void finish(int status);
    void closeTerminal();

    PseudoTerminalProcessDelegate* delegate_;
    pid_t pid_ = -1;
    int master_ = -1;
    int processDescriptor_ = -1;
    int failurePipe_ = -1;
    bool exited_ = false;
    std::vector<std::uint8_t> pendingWrites_;
    std::string executable_;
    std::string workingDirectory_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QSocketNotifier* exitNotifier_ = nullptr;
    QSocketNotifier* failureNotifier_ = nullptr;
    QTimer* exitPoll_ = nullptr;
    QTimer* killTimer_ = nullptr;
};

} // namespace corvanta
