#pragma once

#include <functional>
#include <string>

namespace corvanta {

// Takes one status line while a launch or resume runs. The interface passes a reporter that
// posts to the main thread, so one may be handed between threads freely.
using LaunchReporter = std::function<void(const std::string& line)>;

// For launches that show no progress.
inline const LaunchReporter silentLaunchReporter = [](const std::string&) {};

} // namespace corvanta
