#pragma once

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaData/Automation/PendingThreadResolution.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace corvanta {

// The feedback one autofix prompt carries: how many items of each kind, the kinds, the feedback
// events it consumes (never handed to the agent twice), the findings text, and the local findings
// and review threads the round may mark as addressed.
struct AutofixCandidate {
    std::map<AutofixAttempt::Kind, std::int64_t> counts{};
    std::set<AutofixAttempt::Kind> sources{};
    // For failed CI jobs, the runID of each failing check covered.
    std::set<std::string> events{};
    std::string text{};
    std::set<std::string> localThreadIDs{};
    PendingThreadResolutions threads{};

    bool operator==(const AutofixCandidate&) const = default;
};

} // namespace corvanta
