/*
 * Prepares what the user typed for ranking and decides whether it counts as a number.
 */
#include "CorvantaDomain/Reviews/ReferencedItemSearch.h"

#include "CorvantaDomain/Kit/CaseFolding.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta::ReferencedItemSearch::detail {

std::string cleanedQuery(std::string_view query) {
    std::string_view trimmed = unicode::trimmed(query);
    // Trimming comes first so that " #12 " becomes "12". Only one "#" goes: "##12" becomes "#12",
    // which is not a number query.
    if (trimmed.starts_with('#'))
        trimmed.remove_prefix(1);
    return std::string(trimmed);
}

bool isNumberQuery(std::string_view query) {
    return !query.empty() &&
           std::all_of(query.begin(), query.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool containsIgnoringCase(std::string_view text, std::string_view query) {
    return unicode::containsIgnoringCase(text, query);
}

} // namespace corvanta::ReferencedItemSearch::detail
