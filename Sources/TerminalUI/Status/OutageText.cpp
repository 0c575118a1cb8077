/*
 * Sorts failure messages by the phrases they contain, anywhere in the text and in any case. The
 * offline phrase is also one of the markers, so a text that is offline is always likely too.
 */
#include "TerminalUI/Status/OutageText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace corvanta::OutageText {

namespace {

std::string lowercased(std::string_view text) {
    std::string lower(text);
    // Taken as unsigned char because std::tolower is undefined for the negative values a plain
    // char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Keep these in lower case, as just the description is lowered. A size above the number of phrases
// would leave empty views, which match every text.
constexpr std::array<std::string_view, 16> markers{
    "http 500",
    "http 502",
    "http 503",
    "http 504",
    "no server is currently available",
    "service unavailable",
    "bad gateway",
    "gateway timeout",
    "timed out",
    "could not resolve host",
    "connection refused",
    "network is unreachable",
    "the internet connection appears to be offline",
    "error connecting to",
    "check your internet connection",
    "no route to the network",
};

} // namespace

bool isLikely(std::string_view description) {
    auto lower = lowercased(description);
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

bool isOffline(std::string_view description) {
    return lowercased(description).find("no route to the network") != std::string::npos;
}

} // namespace corvanta::OutageText
