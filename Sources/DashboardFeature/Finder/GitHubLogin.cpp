/*
 * Checks a text against the login rules without any lookup: length and edge hyphens first, then
 * every character by ASCII range.
 */
#include "DashboardFeature/Finder/GitHubLogin.h"

#include <algorithm>

namespace corvanta {

bool isGitHubLogin(std::string_view text) {
    if (text.empty() || text.size() > 39 || text.front() == '-' || text.back() == '-')
        return false;
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

} // namespace corvanta
