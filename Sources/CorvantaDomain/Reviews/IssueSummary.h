#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <cstdint>
#include <string>

namespace corvanta {

// An open issue a new session can be started from.
struct IssueSummary {
    std::int64_t number = 0;
    std::string title{};

    std::int64_t id() const { return number; }
    std::string reference() const { return "#" + std::to_string(number); }

    bool operator==(const IssueSummary&) const = default;
};

Json toJson(const IssueSummary& issue);
IssueSummary issueSummaryFromJson(const Json& value);

} // namespace corvanta
