#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <set>
#include <string>

namespace corvanta {

// The agent's report of an autofix round, written by the agent as JSON beside its prompt.
struct AutofixResult {
    std::string attemptID;
    std::string head;   // the commit the agent started from
    std::string commit; // the commit that holds the fixes
    std::set<std::string> addressedThreadIDs;

    bool operator==(const AutofixResult&) const = default;
};

Json toJson(const AutofixResult& result);
// All four keys are required; an empty "addressedThreadIDs" array is fine.
AutofixResult autofixResultFromJson(const Json& value);

} // namespace corvanta
