#pragma once

// A process runner that runs nothing: it records every call and answers from a script, so the
// terminal client's handling of the server's answers can be tried on answers the real server never
// gives.

#include "CorvantaData/Processes/ProcessRunner.h"

#include <functional>
#include <mutex>

namespace corvanta::testing {

class QuoltScriptedRunner : public ProcessRunner {
public:
    struct Call {
        std::vector<std::string> words;
        Environment environment;
    };
    using ProcessRunner::run;

    // Answers a call's words; the default answers every call with success and no output.
    std::function<ProcessResult(const std::vector<std::string>&)> answer = [](const auto&) {
        return ProcessResult{};
    };

    ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>&,
                      const Environment& environment, std::optional<std::int64_t>, std::stop_token) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({command, environment});
        }
        return answer(command);
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls whose words start with these (after "quolt").
    std::size_t count(const std::vector<std::string>& prefix) const {
        std::size_t found = 0;
        for (const auto& call : calls())
            if (call.words.size() > prefix.size() &&
                std::equal(prefix.begin(), prefix.end(), call.words.begin() + 1))
                ++found;
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

inline ProcessResult answered(std::string output, std::int32_t status = 0) {
    ProcessResult result;
    result.status = status;
    result.standardOutput = std::move(output);
    return result;
}

// Whether the words are "quolt" followed by `prefix`.
inline bool asks(const std::vector<std::string>& words, const std::vector<std::string>& prefix) {
    return words.size() > prefix.size() && words[0] == "quolt" &&
           std::equal(prefix.begin(), prefix.end(), words.begin() + 1);
}

} // namespace corvanta::testing
