#pragma once

#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace corvanta {

// Which repositories one git reading pass re-reads: exactly the given paths, or every repository.
class GitReadScope {
public:
    struct Only {
        std::set<std::string> paths;
        bool operator==(const Only&) const = default;
    };
    struct All {
        bool operator==(const All&) const = default;
    };

    static GitReadScope only(std::set<std::string> paths) { return GitReadScope(Only{std::move(paths)}); }
    static GitReadScope all() { return GitReadScope(All{}); }

    bool isAll() const { return std::holds_alternative<All>(value_); }
    // The paths of an `only` scope; empty for `all`.
    const std::set<std::string>& paths() const;

    // Paths compare as the same text: no normalisation of slashes or case.
    bool includes(std::string_view path) const;

    bool operator==(const GitReadScope&) const = default;

private:
    explicit GitReadScope(std::variant<Only, All> value) : value_(std::move(value)) {}
    std::variant<Only, All> value_;
};

} // namespace corvanta
