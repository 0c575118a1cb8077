#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Reviews/AutofixCheck.h"

#include <set>
#include <string>
#include <vector>

namespace corvanta {

// The required checks of a pull request's head and the results reported for them: CI feedback
// goes to the agent only once this picture is complete.
struct AutofixChecks {
    std::set<std::string> required{};
    std::vector<AutofixCheck> results{};

    // Keeps only the results of required checks, in their given order (duplicates included).
    static AutofixChecks make(std::set<std::string> required, const std::vector<AutofixCheck>& results);

    // Every required name has a result and every result is COMPLETED with a conclusion.
    bool isComplete() const;
    // The failed results once complete; empty while incomplete or when nothing is required.
    std::vector<AutofixCheck> failures() const;

    bool operator==(const AutofixChecks&) const = default;
};

Json toJson(const AutofixChecks& checks);
// Takes the results as stored, without filtering them against the required names.
AutofixChecks autofixChecksFromJson(const Json& value);

} // namespace corvanta
