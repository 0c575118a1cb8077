#include "CorvantaDomain/Repositories/BranchStack.h"

#include <algorithm>

namespace corvanta {

std::optional<std::string> BranchStack::parent(const std::string& branch) const {
    auto it = std::find(branches.begin(), branches.end(), branch);
    if (it == branches.end())
        return std::nullopt;
    if (it == branches.begin())
        return base;
    return *(it - 1);
}

Json toJson(const BranchStack& stack) {
    Json object = Json::object();
    json::setOptional(object, "base", stack.base);
    json::set(object, "branches", stack.branches);
    json::set(object, "checkedOut", stack.checkedOut);
    json::setOptional(object, "stackingBlocker", stack.stackingBlocker);
    return object;
}

BranchStack branchStackFromJson(const Json& value) {
    json::asObject(value, "branch stack");
    return BranchStack{
        .base = json::optionalString(value, "base"),
        .branches = json::requireStrings(value, "branches"),
        .checkedOut = json::requireString(value, "checkedOut"),
        .stackingBlocker = json::optionalString(value, "stackingBlocker"),
    };
}

} // namespace corvanta
