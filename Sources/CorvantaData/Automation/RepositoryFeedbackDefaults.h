#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <optional>

namespace corvanta {

// The reviewer agent and review bot last chosen in a repository; a new loop record starts from them.
struct RepositoryFeedbackDefaults {
    std::optional<AgentKind> reviewer;
    std::optional<ReviewBot> reviewBot;

    bool operator==(const RepositoryFeedbackDefaults&) const = default;
};

Json toJson(const RepositoryFeedbackDefaults& defaults);
// Both keys are optional; a word that names no agent or bot fails.
RepositoryFeedbackDefaults repositoryFeedbackDefaultsFromJson(const Json& value);

} // namespace corvanta
