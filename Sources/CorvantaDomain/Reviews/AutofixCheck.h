#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <string>

namespace corvanta {

// One required check's result on a pull request's head.
struct AutofixCheck {
    std::string name{};       // check run name or status context
    std::string status{};     // "COMPLETED" once finished
    std::string conclusion{}; // upper case; empty while there is no verdict
    std::string runID{};      // "run:<id>", "status:<context>:<created>" or empty
    std::string link{};

    // The conclusion is FAILURE, ERROR, TIMED_OUT or STARTUP_FAILURE (exact case).
    bool isFailure() const;

    bool operator==(const AutofixCheck&) const = default;
};

Json toJson(const AutofixCheck& check);
AutofixCheck autofixCheckFromJson(const Json& value);

} // namespace corvanta
