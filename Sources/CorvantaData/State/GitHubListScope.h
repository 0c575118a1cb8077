#pragma once

#include <compare>
#include <functional>
#include <string>

namespace corvanta {

// Which pull requests a listing asks for: those whose head is one branch (in every state), the
// signed-in user's open ones, or every open one. The GitHub client names it `ListScope`.
struct GitHubListScope {
    enum class Kind { branch, mine, open };

    Kind kind = Kind::open;
    std::string branchName; // only for `branch`

    static GitHubListScope branch(std::string name) { return {Kind::branch, std::move(name)}; }
    static GitHubListScope mine() { return {Kind::mine, {}}; }
    static GitHubListScope open() { return {Kind::open, {}}; }

    // The last part of a listing's cache key: "mine", "open", or branch("name") with a backslash
    // before any double quote or backslash inside the name.
    std::string text() const;

    bool operator==(const GitHubListScope&) const = default;
};

} // namespace corvanta

template <> struct std::hash<corvanta::GitHubListScope> {
    std::size_t operator()(const corvanta::GitHubListScope& scope) const noexcept {
        return std::hash<std::string>{}(scope.text());
    }
};
