#pragma once

#include "CorvantaData/Processes/FoundationProcessRunner.h"

#include <atomic>

namespace corvanta {

// A real process runner that counts the processes it starts, for benchmarks that report them.
class CountingRunner : public ProcessRunner {
public:
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        ++started;
        return inner.run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }
    std::atomic<long> started = 0;

private:
    FoundationProcessRunner inner;
};

} // namespace corvanta
