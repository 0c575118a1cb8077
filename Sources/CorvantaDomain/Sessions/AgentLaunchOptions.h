#pragma once

#include <optional>
#include <string>

namespace corvanta {

// The model and reasoning effort chosen for one agent run; absent means the tool's own default.
struct AgentLaunchOptions {
    std::optional<std::string> model;
    std::optional<std::string> effort;

    bool operator==(const AgentLaunchOptions&) const = default;
};

} // namespace corvanta
