#pragma once

#include "DashboardFeature/Launch/LaunchDraft.h"

#include <optional>
#include <string>

namespace corvanta {

// A request that the matching form reopen as a failed launch was started.
struct LaunchRetry {
    std::string repositoryPath{};
    std::optional<std::string> worktreePath{}; // absent: the failed row was a placeholder
    LaunchDraft draft{};

    bool operator==(const LaunchRetry&) const = default;
};

} // namespace corvanta
