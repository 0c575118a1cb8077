#pragma once

#include "CorvantaData/Processes/RunDeadline.h"
#include "CorvantaData/Processes/ProcessRunner.h"

#include <string>
#include <vector>

namespace corvanta {

class ChildProcess;

// Runs commands as children of "/usr/bin/env" with a cleaned environment and standard input from the
// null device, timing each run in the performance log. Each child leads a process group of its own, so
// that a cancelled, overrun or overdue run stops what the child started as well. Without an output limit the
// output goes through two files in a private folder; with one, through pipes (BoundedProcessOutput).
class FoundationProcessRunner : public ProcessRunner {
public:
    // Output files in defaultOutputDirectory().
    FoundationProcessRunner();
    // Output files in `outputDirectory`, created (mode 0700) when missing; it must be ours and private.
    explicit FoundationProcessRunner(std::string outputDirectory);

    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop,
                      std::chrono::milliseconds timeLimit) override;

    // The short label of a command in the performance log: "git status --porcelain" for
    // git --no-optional-locks -c core.quotepath=false status --porcelain.
    static std::string name(const std::vector<std::string>& command);

    // "$XDG_RUNTIME_DIR/corvanta" when XDG_RUNTIME_DIR names a folder of ours no other account can
    // write; otherwise a private folder with an unpredictable name, made once per process in $TMPDIR
    // ("/tmp" without TMPDIR) and removed at exit. A shared folder's fixed name could be taken first
    // by another account.
    static std::string defaultOutputDirectory();
    const std::string& outputDirectory() const { return outputDirectory_; }

private:
    ProcessResult timed(const std::vector<std::string>& command,
                        const std::optional<std::string>& workingDirectory, const Environment& environment,
                        std::optional<std::int64_t> outputLimit, std::stop_token stop,
                        std::optional<std::chrono::milliseconds> timeLimit);
    ProcessResult runUntimed(const std::vector<std::string>& command,
                             const std::optional<std::string>& workingDirectory,
                             const Environment& environment, std::optional<std::int64_t> outputLimit,
                             std::stop_token stop, const std::optional<RunDeadline>& deadline) const;
    ProcessResult captureThroughFiles(ChildProcess& child, std::stop_token stop,
                                      const std::optional<RunDeadline>& deadline) const;

    std::string outputDirectory_;
};

} // namespace corvanta
