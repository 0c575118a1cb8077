#pragma once

#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaDomain/Sessions/AgentLaunchOptions.h"
#include "DashboardFeature/Launch/PromptSource.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// What a launch was started with, enough to fill the form again.
struct LaunchDraft {
    std::string text{}; // the prompt, or the context of an issue, pull request or advisory
    PromptSource source = PromptSource::prompt;
    AgentKind agent = AgentKind::claudeCode;
    AgentLaunchOptions options{};
    std::optional<std::int64_t> number{}; // of the issue or pull request
    std::optional<std::string> ghsaID{};  // of the advisory
    std::optional<std::string> base{};    // absent: the repository's default branch

    bool operator==(const LaunchDraft&) const = default;
};

} // namespace corvanta
