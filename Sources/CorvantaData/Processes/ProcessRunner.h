#pragma once

#include "CorvantaData/Processes/ProcessResult.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Runs one external command and waits for it. Clients hold a runner only through this interface.
//
// An implementation overrides the five-argument `run`; the shorter forms forward to it. A class that
// overrides it should say `using ProcessRunner::run;` so that the shorter forms stay visible on it.
// A runner that starts real processes also overrides the form with a time limit; one that forwards to
// another runner passes the limit on.
class ProcessRunner {
public:
    using Environment = std::map<std::string, std::string>;

    virtual ~ProcessRunner() = default;

    // Runs `command` (the program, looked up on the child's PATH, then its arguments, never read by a
    // shell) in `workingDirectory` (the application's own when absent), with `environment` laid over
    // the cleaned environment. `outputLimit` caps the bytes kept of each output stream; a child that
    // writes more is stopped. A child that ran and failed is a result, not an error: this throws
    // std::system_error only when the child could not be started or its output could not be captured,
    // and CancellationError when `stop` was requested, after the child has been stopped and reaped.
    virtual ProcessResult run(const std::vector<std::string>& command,
                              const std::optional<std::string>& workingDirectory,
                              const Environment& environment, std::optional<std::int64_t> outputLimit,
                              std::stop_token stop) = 0;

    // The same with a time limit: once `timeLimit` has passed, the child and every process in its
    // group are stopped and this throws TimeLimitError. The default runs without the limit, for
    // stand-ins that start nothing that could hang.
    virtual ProcessResult run(const std::vector<std::string>& command,
                              const std::optional<std::string>& workingDirectory,
                              const Environment& environment, std::optional<std::int64_t> outputLimit,
                              std::stop_token stop, std::chrono::milliseconds timeLimit) {
        static_cast<void>(timeLimit);
        return run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }

    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit) {
        return run(command, workingDirectory, environment, outputLimit, std::stop_token());
    }
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::stop_token stop) {
        return run(command, workingDirectory, environment, std::nullopt, std::move(stop));
    }
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment) {
        return run(command, workingDirectory, environment, std::nullopt, std::stop_token());
    }
};

// The text as one shell word: wrapped in single quotes, each single quote inside written as '\''.
std::string shellQuoted(std::string_view text);

} // namespace corvanta
