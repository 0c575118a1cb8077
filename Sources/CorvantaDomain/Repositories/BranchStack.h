#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// A chain of branches in one repository, each built on the one below, derived for one worktree.
struct BranchStack {
    std::optional<std::string> base{};   // what the lowest branch is built on
    std::vector<std::string> branches{}; // bottom to top
    std::string checkedOut{};
    // Why stacked pull requests cannot be made from it now (a sentence for the user).
    std::optional<std::string> stackingBlocker{};

    bool isStacked() const { return branches.size() > 1; }
    // The branch below the first occurrence of `branch`; `base` for the lowest; none when absent.
    std::optional<std::string> parent(const std::string& branch) const;

    bool operator==(const BranchStack&) const = default;
};

Json toJson(const BranchStack& stack);
BranchStack branchStackFromJson(const Json& value);

} // namespace corvanta
