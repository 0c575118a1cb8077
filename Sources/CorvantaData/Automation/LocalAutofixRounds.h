#pragma once

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaDomain/Json/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// Progress of a loop's local review-and-fix stage.
struct LocalAutofixRounds {
    std::int64_t limit = 1; // used clamped to 1...3, stored as given
    std::int64_t started = 0;
    bool isComplete = false; // the local stage is over and the loop has moved to GitHub
    std::optional<AutofixAttempt> lastAttempt;
    std::optional<std::string> commit;

    bool operator==(const LocalAutofixRounds&) const = default;
};

Json toJson(const LocalAutofixRounds& rounds);
// "limit", "started" and "isComplete" are required.
LocalAutofixRounds localAutofixRoundsFromJson(const Json& value);

} // namespace corvanta
