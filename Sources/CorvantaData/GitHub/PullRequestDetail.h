#pragma once

#include <string>

namespace corvanta {

// The title, body and head branch of one pull request; body and branch are empty when GitHub gives none.
struct PullRequestDetail {
    std::string title{};
    std::string body{};
    std::string headBranch{};

    bool operator==(const PullRequestDetail&) const = default;
};

} // namespace corvanta
