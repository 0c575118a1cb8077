#pragma once

#include <chrono>
#include <string>

namespace corvanta {

// The moment a run must have ended by, with what its TimeLimitError says when it has not.
struct RunDeadline {
    std::chrono::steady_clock::time_point at;
    std::chrono::milliseconds limit;
    // The command as the error names it.
    std::string operation;

    // From now on.
    static RunDeadline after(std::chrono::milliseconds limit, std::string operation);

    bool hasPassed() const;
    // Milliseconds left, rounded up, for poll(); 0 once passed.
    int millisecondsLeft() const;
    // The shorter of two poll() timeouts, where -1 waits for ever.
    static int sooner(int first, int second);
};

} // namespace corvanta
