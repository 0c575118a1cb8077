#pragma once

// Orders issues, pull requests or advisories for what the user types into the picker: a number
// finds references by number, any other text references first, then fuzzy title matches.

#include "CorvantaDomain/Reviews/ReferencedItem.h"
#include "CorvantaDomain/Text/FuzzyMatcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta::ReferencedItemSearch {

namespace detail {
// The query trimmed and without one leading "#".
std::string cleanedQuery(std::string_view query);
// Only the digits 0 to 9.
bool isNumberQuery(std::string_view query);
// Case-insensitive substring search (full Unicode case folding, no locale).
bool containsIgnoringCase(std::string_view text, std::string_view query);
} // namespace detail

template <ReferencedItem T> std::vector<T> rank(const std::vector<T>& items, std::string_view rawQuery) {
    std::string query = detail::cleanedQuery(rawQuery);
    if (query.empty())
        return items;
    std::vector<T> result;
    if (detail::isNumberQuery(query)) {
        const std::string exact = "#" + query;
        for (const auto& item : items)
            if (std::string(item.reference()) == exact)
                result.push_back(item);
        for (const auto& item : items) {
            std::string reference(item.reference());
            if (reference != exact && reference.find(query) != std::string::npos)
                result.push_back(item);
        }
        return result;
    }
    std::vector<std::string> firstReferences;
    for (const auto& item : items)
        if (detail::containsIgnoringCase(std::string(item.reference()), query)) {
            result.push_back(item);
            firstReferences.emplace_back(item.reference());
        }
    const std::string normalised = FuzzyMatcher::normalise(query);
    std::vector<std::pair<std::int64_t, const T*>> scored;
    for (const auto& item : items) {
        std::string reference(item.reference());
        if (std::find(firstReferences.begin(), firstReferences.end(), reference) != firstReferences.end())
            continue;
        if (auto score = FuzzyMatcher::score(item.title, normalised))
            scored.emplace_back(*score, &item);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [score, item] : scored)
        result.push_back(*item);
    return result;
}

} // namespace corvanta::ReferencedItemSearch
