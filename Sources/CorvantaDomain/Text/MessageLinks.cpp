#include "CorvantaDomain/Text/MessageLinks.h"

#include "CorvantaDomain/Kit/Regex.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <cstddef>
#include <optional>

namespace corvanta::MessageLinks {

namespace {

const std::optional<Regex>& linkPattern() {
    // A scheme that starts a word, then everything up to white space, a control character, or a
    // character that cannot stand in a link written in prose.
    static const std::optional<Regex> pattern =
        Regex::make(R"(\b(https?)://[^\s\p{Cc}<>"`]+)", Regex::caseInsensitive);
    return pattern;
}

// The link without what prose puts after it: sentence punctuation, quotes, and closing brackets
// whose opening bracket lies outside the link.
// The bracket counts are taken once and kept up to date as characters go, so a link ending in a
// long run of brackets costs one pass.
std::string_view withoutTrailingPunctuation(std::string_view link) {
    constexpr std::string_view opening = "([{", closing = ")]}";
    std::ptrdiff_t open[3] = {}, close[3] = {};
    for (char c : link) {
        if (auto at = opening.find(c); at != std::string_view::npos)
            ++open[at];
        else if (auto at = closing.find(c); at != std::string_view::npos)
            ++close[at];
    }
    while (!link.empty()) {
        char last = link.back();
        if (std::string_view(".,;:!?'*").find(last) != std::string_view::npos) {
            link.remove_suffix(1);
            continue;
        }
        if (auto at = closing.find(last); at != std::string_view::npos && open[at] < close[at]) {
            --close[at];
            link.remove_suffix(1);
            continue;
        }
        break;
    }
    return link;
}

} // namespace

std::vector<Link> links(std::string_view text) {
    auto& pattern = linkPattern();
    if (!pattern)
        return {};
    std::vector<Link> result;
    for (auto& match : pattern->allMatches(text)) {
        auto whole = withoutTrailingPunctuation(match.text(text));
        auto scheme = unicode::lowercased(match.group(text, 1).value_or(""));
        if (scheme != "http" && scheme != "https")
            continue;
        // Nothing after "://" is no link.
        if (whole.size() <= scheme.size() + 3)
            continue;
        auto begin = match.range.begin;
        result.push_back({{begin, begin + whole.size()}, std::string(whole)});
    }
    return result;
}

} // namespace corvanta::MessageLinks
