#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvanta::testing {

// Waits for a condition with a generous bound; the condition is checked often, never slept on blindly.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

} // namespace corvanta::testing
