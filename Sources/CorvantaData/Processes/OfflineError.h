#pragma once

#include <stdexcept>
#include <string>

namespace corvanta {

// Thrown instead of starting a network command while there is no route to the network.
// `operation` names what needed the network ("git fetch"); it cannot be called `what`, which
// std::exception already uses for the message.
class OfflineError : public std::runtime_error {
public:
    explicit OfflineError(std::string operation);

    const std::string& operation() const { return operation_; }

private:
    std::string operation_;
};

} // namespace corvanta
