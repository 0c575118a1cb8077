#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace corvanta {

// One child started with posix_spawn and waited for by its own pid only (never waitpid(-1), which
// would reap children that belong to others, such as QProcess). Signals go to the child (and its group,
// when it leads one) only while it is not reaped, so they can never reach a process that has since
// taken over its pid.
class ChildProcess {
public:
    // `arguments` starts with the executable's path; `environment` holds "NAME=value" entries.
    ChildProcess(std::vector<std::string> arguments, std::optional<std::string> workingDirectory,
                 std::vector<std::string> environment);
    // A child still running is killed and reaped: none is left behind, whatever made the run end.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Makes the child, once started, the leader of a process group of its own, so that terminate(),
    // the kill and the destructor reach what it started too (git's own children, a shell's commands).
    // Set before start().
    void setOwnGroup(bool value) { ownGroup_ = value; }

    // Starts `path` with the arguments after the first, sparing the program the arguments name first
    // (a launcher that would only find and start that same file); should it not start, the arguments
    // run as given. Set before start().
    void setDirectExecutable(std::string path) { directExecutable_ = std::move(path); }

    // Starts the child with the two descriptors as standard output and standard error, and standard
    // input from `inputDescriptor`, or the null device when it is -1. Throws std::system_error when it
    // cannot be started.
    void start(int outputDescriptor, int errorDescriptor, int inputDescriptor = -1);

    pid_t pid() const { return pid_; }
    bool hasEnded() const { return status_.has_value(); }
    // The exit code, or the number of the signal that ended the child; none while it runs.
    std::optional<std::int32_t> status() const { return status_; }

    // A descriptor that becomes readable once the child has ended.
    int endDescriptor();
    // Reaps the child when it has ended; true once its status is known.
    bool reapIfEnded();
    // Blocks until the child has ended and reaps it.
    std::int32_t waitForEnd();

    // Asks the child to terminate (SIGTERM) and arms a kill (SIGKILL) for one second later.
    void terminate();
    // Milliseconds until the armed kill is due, for poll(); -1 when none is armed.
    int millisecondsUntilKill() const;
    // Sends the armed kill once it is due and the child still runs.
    void killIfDue();

private:
    void signal(int number);
    void record(int waitStatus);

    std::vector<std::string> arguments_;
    std::optional<std::string> workingDirectory_;
    std::vector<std::string> environment_;
    std::optional<std::string> directExecutable_;
    pid_t pid_ = -1;
    int pidDescriptor_ = -1;
    // Where pidfd_open is refused, a thread waits for the end without reaping and signals this.
    int endEvent_ = -1;
    std::thread endWaiter_;
    std::optional<std::int32_t> status_;
    std::optional<std::chrono::steady_clock::time_point> killDue_;
    bool killed_ = false;
    bool ownGroup_ = false;
};

} // namespace corvanta
