#pragma once

#include "CorvantaDomain/Reviews/ReviewComment.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// A pull request's description, review events and review threads, as the conversation pane and the
// feedback automation read them.
struct PullRequestConversation {
    std::string body{};
    std::vector<ReviewComment> events{};
    std::vector<ReviewThread> threads{};
    // Why the thread query failed when the threads came from the inline comments instead; never stored.
    std::optional<std::string> graphQLFailure{};

    bool operator==(const PullRequestConversation&) const = default;
};

} // namespace corvanta
