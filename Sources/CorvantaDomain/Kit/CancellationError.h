#pragma once

#include <stdexcept>

namespace corvanta {

// Thrown by blocking work that stopped because its caller's stop token asked it to.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

} // namespace corvanta
