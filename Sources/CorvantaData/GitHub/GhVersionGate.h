#pragma once

#include "CorvantaData/Processes/ProcessRunner.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// The GitHub client's runner when gh may be older than the commands the client gives need
// ("gh api --slurp", the "autoMergeRequest" field): it asks the installed gh its version once, and
// while that version is too old every gh run fails, without running, with one message naming the
// version found and the one needed, instead of each request failing with gh's own usage or field
// error. Other commands, and a gh whose version cannot be read, run as they are. Safe from any thread.
class GhVersionGate : public ProcessRunner {
public:
    static constexpr std::array<int, 3> needed{2, 48, 0};

    // How long the version ask may take when the run that asks has no time limit of its own: gh
    // prints its version at once, and a minute ends a gh that hangs without failing a slow start.
    static constexpr std::chrono::milliseconds defaultVersionTimeLimit = std::chrono::minutes(1);

    // `report` is told the refusal once, when the version is first found too old (the application
    // puts it in its error log); called on the thread of the run that asked. A version ask that runs
    // past its time limit reads no version.
    explicit GhVersionGate(std::shared_ptr<ProcessRunner> inner,
                           std::function<void(const std::string& message)> report = {},
                           std::chrono::milliseconds versionTimeLimit = defaultVersionTimeLimit)
        : inner_(std::move(inner)), report_(std::move(report)), versionTimeLimit_(versionTimeLimit) {}

    // The version in gh's "--version" output ("gh version 2.23.0 (2023-02-27)"); none without one.
    static std::optional<std::array<int, 3>> parse(std::string_view output);
    // The message refusing runs for that output; none when the version is new enough or unknown.
    static std::optional<std::string> refusal(std::string_view output);

    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop,
                      std::chrono::milliseconds timeLimit) override;

private:
    // The refusal of a gh run while the installed gh is too old; asks its version the first time.
    std::optional<ProcessResult> refused(const std::vector<std::string>& command,
                                         std::optional<std::chrono::milliseconds> timeLimit);

    std::shared_ptr<ProcessRunner> inner_;
    std::function<void(const std::string& message)> report_;
    std::chrono::milliseconds versionTimeLimit_;
    std::once_flag asked_;
    std::optional<std::string> refusal_;
};

} // namespace corvanta
