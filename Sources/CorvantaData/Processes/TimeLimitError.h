#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace corvanta {

// Thrown when a child ran past its time limit: it and the processes it started were stopped, and
// whatever it wrote is dropped. `operation` names the command as users see it ("git status").
class TimeLimitError : public std::runtime_error {
public:
    TimeLimitError(std::string operation, std::chrono::milliseconds limit);

    const std::string& operation() const { return operation_; }
    std::chrono::milliseconds limit() const { return limit_; }

    // "2 minutes", "90 seconds", "250 milliseconds".
    static std::string durationText(std::chrono::milliseconds limit);

private:
    std::string operation_;
    std::chrono::milliseconds limit_;
};

} // namespace corvanta
