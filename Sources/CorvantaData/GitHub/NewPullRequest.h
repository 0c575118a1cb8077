#pragma once

#include <string>
#include <vector>

namespace corvanta {

// The content of a pull request to open.
struct NewPullRequest {
    std::string title{};
    std::string body{};                // Markdown
    std::vector<std::string> labels{}; // in the order given
    bool isDraft = false;

    bool operator==(const NewPullRequest&) const = default;
};

} // namespace corvanta
