#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvanta::FinderResults {

// The finder never shows more rows than this.
inline constexpr std::size_t rowLimit = 15;

// The rows shown for the candidates and the field's text: every candidate in order while the field is
// empty, else the fuzzy ranking of the text as typed; the first 15 of either.
std::vector<std::string> rows(const std::vector<std::string>& candidates, const std::string& query);

// The field's text without the spaces and tabs at either end (line breaks stay).
std::string trimmed(const std::string& query);

} // namespace corvanta::FinderResults
