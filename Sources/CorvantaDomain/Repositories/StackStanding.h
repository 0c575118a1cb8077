#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// One branch's, or one pull request's, place in its stack.
struct StackStanding {
    std::int64_t position = 0;         // from 1 at the bottom
    std::int64_t height = 0;           // branches in the stack
    std::optional<std::string> base{}; // the branch directly below

    bool isStacked() const { return height > 1; }
    // How many branches build on this one.
    std::int64_t above() const { return position < height ? height - position : 0; }

    bool operator==(const StackStanding&) const = default;
};

Json toJson(const StackStanding& standing);
StackStanding stackStandingFromJson(const Json& value);

} // namespace corvanta
