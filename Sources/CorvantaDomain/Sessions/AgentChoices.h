#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// What one agent tool offers a new session.
struct AgentChoices {
    std::vector<std::string> models{};    // in picker order
    std::optional<std::string> version{}; // of the installed tool; absent when not read
    std::vector<std::string> efforts{};   // in picker order
    std::string defaultModel{};
    std::string defaultEffort{};
    std::map<std::string, std::string> names{}; // model identifier to display text

    bool operator==(const AgentChoices&) const = default;
};

} // namespace corvanta
