#pragma once

#include <concepts>
#include <string>

namespace corvanta {

// What a new session's prompt can point at: an issue, a pull request or a security advisory.
// `reference` is the short handle a user reads and types ("#12", "GHSA-…").
template <class T>
concept ReferencedItem = requires(const T& item) {
    {item.id()};
    { item.reference() } -> std::convertible_to<std::string>;
    { item.title } -> std::convertible_to<std::string>;
};

} // namespace corvanta
