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

    // What the command said about its failure: standard error when there is any, else standard
    // output, unchanged (a trailing line end stays) and not redacted.
    const std::string& detail() const;
    // "`<command>` failed (<status>): <detail>", with credentials in URLs redacted.
    std::string errorDescription() const;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace corvanta
