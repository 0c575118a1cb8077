/*
 * Turns model and effort identifiers into text for display. Fixed wording is tried first, then the
 * supplied names, then the "gpt-" pattern, and last the plain word rule, which also formats the
 * pieces of a "gpt-" identifier.
 */
#include "CorvantaDomain/Sessions/AgentOptionName.h"

#include "CorvantaDomain/Kit/TitleCase.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta::AgentOptionName {

namespace {

template <class Map> std::string displayFrom(std::string_view identifier, const Map& names) {
    // Tested before the lookup, so an entry for "xhigh" in `names` has no effect.
    if (identifier == "xhigh")
        return "Extra High";
    if (auto it = names.find(std::string(identifier)); it != names.end())
        return it->second;
    constexpr std::string_view gpt = "gpt-";
    if (identifier.starts_with(gpt)) {
        std::string result = "GPT ";
        std::string_view rest = identifier.substr(gpt.size());
        bool first = true;
        while (!rest.empty()) {
            std::size_t hyphen = rest.find('-');
            std::string_view piece = rest.substr(0, hyphen);
            rest = hyphen == std::string_view::npos ? std::string_view() : rest.substr(hyphen + 1);
            // Doubled hyphens leave no extra space: "gpt-5--mini" becomes "GPT 5 Mini".
            if (piece.empty())
                continue;
            if (!first)
                result += ' ';
            result += wordForm(piece);
            first = false;
        }
        return result;
    }
    return wordForm(identifier);
}

} // namespace

std::string wordForm(std::string_view text) {
    // One character that is not lower-case, a digit included, keeps the whole text as it is: "5.1"
    // and "o3" stay unchanged.
    for (std::string_view character : unicode::graphemes(text))
        if (!unicode::isLowercaseCharacter(character))
            return std::string(text);
    return unicode::withTitlecasedFirst(text);
}

std::string display(std::string_view identifier, const std::map<std::string, std::string>& names) {
    return displayFrom(identifier, names);
}

} // namespace corvanta::AgentOptionName
