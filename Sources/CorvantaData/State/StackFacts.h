#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Repositories/BranchStack.h"

#include <string>
#include <vector>

namespace corvanta {

// What was found about a worktree's branch stack; each list in stack order.
struct StackFacts {
    BranchStack stack;
    std::vector<std::string> outOfPlace; // no longer on their parent: they need a restack
    std::vector<std::string> unpushed;   // commits not all on the remote-tracking branch
    std::vector<std::string> unsigned_;  // tip not signed; empty when signing is not required. Key "unsigned"

    bool operator==(const StackFacts&) const = default;
};

Json toJson(const StackFacts& facts);
// Every key required; throws JsonError otherwise.
StackFacts stackFactsFromJson(const Json& value);

} // namespace corvanta
