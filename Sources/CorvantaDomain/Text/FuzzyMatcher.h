#pragma once

// Ranks candidates for a few typed characters: the characters must appear in order; runs of
// adjacent characters, word starts and matches in the last path component score higher.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::FuzzyMatcher {

// "/", "-", "_", "." and the space: a character after one of them starts a word.
inline constexpr std::string_view wordSeparators = "/-_. ";

// The query as matching uses it: lower-cased, every white-space character removed.
std::string normalise(std::string_view query);
// None when the lower-cased candidate does not hold the query's characters in order (greedy, no
// backtracking); the query is used as given. An empty query scores 0.
std::optional<std::int64_t> score(std::string_view candidate, std::string_view query);
// Positions of the matching candidates, best first: higher score, then fewer characters, then input
// order. Every position, in order, when the normalised query is empty.
std::vector<std::size_t> rankedIndices(const std::vector<std::string>& candidates, std::string_view query);
// The matching candidates, best first.
std::vector<std::string> rank(const std::vector<std::string>& candidates, std::string_view query);

} // namespace corvanta::FuzzyMatcher
