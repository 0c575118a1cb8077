/*
 * Takes a link apart by hand, working on views of the caller's text and copying only the decoded
 * segments. Blanks and control characters are refused first; then the scheme, the host, and any
 * query or fragment are cut off in that order, and the remaining path is split at its slashes.
 */
#include "CorvantaData/GitHub/GitHubLinks.h"

#include "CorvantaDomain/Kit/PercentDecoding.h"

#include <cctype>

namespace corvanta::githublinks {

namespace {

// The length of a leading "scheme:", or 0.
std::size_t schemeLength(std::string_view link) {
    if (link.empty() || !std::isalpha(static_cast<unsigned char>(link[0])))
        return 0;
    for (std::size_t index = 1; index < link.size(); ++index) {
        char c = link[index];
        if (c == ':')
            return index + 1;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

} // namespace

std::optional<std::vector<std::string>> pathComponents(std::string_view link) {
    if (link.empty())
        return std::nullopt;
    for (char c : link) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return std::nullopt;
    }
    std::string_view rest = link.substr(schemeLength(link));
    if (rest.starts_with("//")) {
        auto end = rest.find_first_of("/?#", 2);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::vector<std::string> components;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto piece = rest.substr(0, slash);
        // Decoding comes after splitting, so an encoded slash (%2F) stays inside its segment.
        if (!piece.empty())
            components.push_back(percentDecoded(piece));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return components;
}

} // namespace corvanta::githublinks
