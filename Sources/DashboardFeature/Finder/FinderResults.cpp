/*
 * Picks the rows for a candidate list and a query, and strips blanks from typed text; neither
 * function keeps any state.
 */
#include "DashboardFeature/Finder/FinderResults.h"

#include "CorvantaDomain/Text/FuzzyMatcher.h"

namespace corvanta::FinderResults {

std::vector<std::string> rows(const std::vector<std::string>& candidates, const std::string& query) {
    auto shown = query.empty() ? candidates : FuzzyMatcher::rank(candidates, query);
    if (shown.size() > rowLimit)
        shown.resize(rowLimit);
    return shown;
}

std::string trimmed(const std::string& query) {
    const auto first = query.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = query.find_last_not_of(" \t");
    // For "  ab " first is 2 and last is 3, so 2 characters are taken.
    return query.substr(first, last - first + 1);
}

} // namespace corvanta::FinderResults
