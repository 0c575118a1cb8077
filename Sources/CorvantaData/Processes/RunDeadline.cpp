/*
 * Pins the end of a run to the steady clock, so changes to the wall clock do not move it, and
 * turns the remaining time into poll() timeouts.
 */
#include "CorvantaData/Processes/RunDeadline.h"

#include <algorithm>
#include <limits>

namespace corvanta {

RunDeadline RunDeadline::after(std::chrono::milliseconds limit, std::string operation) {
    return RunDeadline{std::chrono::steady_clock::now() + limit, limit, std::move(operation)};
}

bool RunDeadline::hasPassed() const {
    return std::chrono::steady_clock::now() >= at;
}

int RunDeadline::millisecondsLeft() const {
    // Rounded up, 0.4 ms left gives 1; a 0 here would make the waiting loop spin until the
    // deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now()).count();
    if (left <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
}

int RunDeadline::sooner(int first, int second) {
    if (first < 0)
        return second;
    if (second < 0)
        return first;
    return std::min(first, second);
}

} // namespace corvanta
