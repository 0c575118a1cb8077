#pragma once

#include <cstdint>
#include <string>

namespace corvanta {

// The outcome of one child process.
struct ProcessResult {
    // The exit code, or the number of the signal that ended the child.
    std::int32_t status = 0;
    std::string standardOutput;
    std::string standardError;
    // True only when an output limit was set and either stream produced more than it.
    bool outputLimitExceeded = false;
    // True when the standard output held bytes that are not UTF-8, each read as U+FFFD: a file
    // that is text and contains U+FFFD itself is told apart from one that is not text.
    bool standardOutputReplaced = false;

    bool succeeded() const { return status == 0 && !outputLimitExceeded; }

    bool operator==(const ProcessResult&) const = default;
};

} // namespace corvanta
