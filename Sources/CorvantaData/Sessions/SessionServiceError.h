#pragma once

#include <stdexcept>
#include <string>

namespace corvanta {

// A failure of the session's own work whose message is shown to the user unchanged.
class SessionServiceError : public std::runtime_error {
public:
    explicit SessionServiceError(std::string message);

    const std::string& message() const { return message_; }

private:
    std::string message_;
};

} // namespace corvanta
