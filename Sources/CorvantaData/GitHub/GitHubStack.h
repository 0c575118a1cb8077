#pragma once

#include <cstdint>
#include <vector>

namespace corvanta {

// A stack of pull requests as GitHub keeps it.
struct GitHubStack {
    struct PullRequest {
        std::int64_t number = 0;
        bool operator==(const PullRequest&) const = default;
    };

    std::int64_t number = 0;
    bool open = false;
    std::vector<PullRequest> pullRequests{}; // bottom first

    bool operator==(const GitHubStack&) const = default;
};

} // namespace corvanta
