#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// One local git repository.
struct Repository {
    std::string name{};
    std::string path{}; // the main checkout; the repository's identity
    // "owner/name" of the GitHub repository behind origin; absent when not on GitHub or not read.
    std::optional<std::string> fullName{};

    const std::string& id() const { return path; }
    std::optional<std::string> owner() const;
    // Compares with the GitHub full name ignoring letter case; a repository without one is named by nothing.
    bool isNamed(std::string_view otherFullName) const;

    bool operator==(const Repository&) const = default;
};

} // namespace corvanta
