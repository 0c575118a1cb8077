#pragma once

#include "CorvantaData/Processes/ProcessRunner.h"

namespace corvanta {

// A process runner that starts nothing and answers every command with a failure, for benchmarks that
// measure the work around processes, not the processes.
class RefusingRunner : public ProcessRunner {
public:
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>&, const std::optional<std::string>&, const Environment&,
                      std::optional<std::int64_t>, std::stop_token) override {
        return ProcessResult{1, "", "", false};
    }
};

} // namespace corvanta
