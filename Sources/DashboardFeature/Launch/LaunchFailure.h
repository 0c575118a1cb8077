#pragma once

#include "DashboardFeature/Launch/LaunchDraft.h"

#include <string>

namespace corvanta {

// One failed launch, shown on its row with what it was started with.
struct LaunchFailure {
    std::string message{};
    LaunchDraft draft{};

    bool operator==(const LaunchFailure&) const = default;
};

} // namespace corvanta
