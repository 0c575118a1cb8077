#pragma once

#include <string>

namespace corvanta {

// The fork a branch pushes to: its GitHub owner and the git remote that stands for it.
struct ForkRemote {
    std::string owner;
    std::string remote;

    bool operator==(const ForkRemote&) const = default;
};

} // namespace corvanta
