#pragma once

#include <string>

namespace corvanta {

// A repository security advisory a new session can be started from.
struct SecurityAdvisorySummary {
    std::string ghsaID{};
    std::string title{};

    const std::string& id() const { return ghsaID; }
    const std::string& reference() const { return ghsaID; }

    bool operator==(const SecurityAdvisorySummary&) const = default;
};

} // namespace corvanta
