#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// What the pull-request composer knows of an agent kind to word its AI disclosure: the model
// identifiers offered, the default effort and the models' display names by identifier.
struct LaunchChoices {
    std::vector<std::string> models{};
    std::optional<std::string> defaultEffort{};
    std::map<std::string, std::string> names{};

    bool operator==(const LaunchChoices&) const = default;
};

} // namespace corvanta
