#pragma once

#include <cstdint>
#include <string>

namespace corvanta {

// One local branch weighed for the checked-out branch's stack while a stack is derived.
struct StackCandidate {
    std::string branch;
    std::int64_t fork = 0;  // commits from the base ref to forkCommit
    std::int64_t tip = 0;   // commits from the base ref to the branch
    std::string forkCommit; // where the branch meets the checked-out branch (its own tip for that one)
    std::string tipCommit;  // the commit the branch points to

    bool operator==(const StackCandidate&) const = default;
};

} // namespace corvanta
