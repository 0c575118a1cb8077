#pragma once

#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// A pull request's review threads as the conversation shows them.
struct ConversationThreads {
    // From GitHub's thread query, or rebuilt from the inline review comments when that failed or
    // found none.
    std::vector<ReviewThread> threads{};
    // Why the thread query failed, for the user; none when it answered (also with no thread).
    std::optional<std::string> graphQLFailure{};

    bool operator==(const ConversationThreads&) const = default;
};

} // namespace corvanta
