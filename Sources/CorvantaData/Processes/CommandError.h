#pragma once

#include "CorvantaData/Processes/ProcessResult.h"

#include <exception>
#include <string>
#include <vector>

namespace corvanta {

// A command that ran and failed, as users see it: "`git fetch` failed (128): fatal: no remote".
class CommandError : public std::exception {
public:
    CommandError(std::string command, ProcessResult result);
    // The command named by its words joined by single spaces.
    CommandError(const std::vector<std::string>& words, ProcessResult result);

    std::string command;
    ProcessResult result;

    // Standard error when there is any, else standard output, used unchanged (a trailing line end stays).
    std::string errorDescription() const;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace corvanta
