#pragma once

#include <stdexcept>
#include <string>

namespace corvanta {

// GitHub's review threads could not be read; the message is shown as the reason.
class ThreadDecodeError : public std::runtime_error {
public:
    explicit ThreadDecodeError(const std::string& message) : std::runtime_error(message) {}

    std::string message() const { return what(); }
};

} // namespace corvanta
