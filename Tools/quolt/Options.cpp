/*
 * Finds options, flags and plain arguments in a command's words by scanning from left to right.
 * Each scan treats "--" as the end of the options, so a word after it counts only as a positional.
 */
#include "quolt/Commands.h"

#include <algorithm>

namespace corvanta::quolt {

std::vector<std::string> optionValues(const Words& words, const std::string& name) {
    std::vector<std::string> values;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--")
            break;
        if (words[i] != name)
            continue;
        if (i + 1 >= words.size())
            throw QuoltError(name + " needs a value");
        // The increment steps over the value, so a value that looks like an option is not read as
        // one: "--a --a x" yields "--a" alone.
        values.push_back(words[++i]);
    }
    return values;
}

std::optional<std::string> optionValue(const Words& words, const std::string& name) {
    auto values = optionValues(words, name);
    if (values.empty())
        return std::nullopt;
    return values.back();
}

bool hasFlag(const Words& words, const std::string& name) {
    for (const auto& word : words) {
        if (word == "--")
            return false;
        if (word == name)
            return true;
    }
    return false;
}

Words positionals(const Words& words, const std::vector<std::string>& valued) {
    Words result;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--") {
            result.insert(result.end(), words.begin() + static_cast<long>(i) + 1, words.end());
            break;
        }
        if (std::find(valued.begin(), valued.end(), words[i]) != valued.end()) {
            // Skips the option's value too; a valued option that comes last simply ends the loop
            // here.
            ++i;
            continue;
        }
        if (words[i].size() > 2 && words[i].rfind("--", 0) == 0)
            continue;
        result.push_back(words[i]);
    }
    return result;
}

} // namespace corvanta::quolt
