#pragma once

#include <string>
#include <vector>

namespace corvanta {

// What the clean-up after a merge did and what it could not do, one sentence each, in order.
struct MergeCleanupReport {
    std::vector<std::string> notes{};
    std::vector<std::string> failures{};

    bool operator==(const MergeCleanupReport&) const = default;
};

} // namespace corvanta
