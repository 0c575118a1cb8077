#include "CorvantaDomain/Terminal/Wrapping.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <vector>

namespace corvanta::Wrapping {

namespace {

std::string_view withoutIndentation(std::string_view line) {
    return line.substr(characters::leadingSpacesAndTabs(line));
}

bool isFence(std::string_view line) {
    return characters::hasPrefix(withoutIndentation(line), "```");
}

// `text` has its indentation removed.
bool isListItem(std::string_view text) {
    if (characters::hasPrefix(text, "- ") || characters::hasPrefix(text, "* ") ||
        characters::hasPrefix(text, "+ "))
        return true;
    auto chars = unicode::graphemes(text);
    std::size_t digits = 0;
    std::size_t end = 0;
    while (digits < chars.size() && characters::isNumber(chars[digits])) {
        end += chars[digits].size();
        ++digits;
    }
    if (digits == 0)
        return false;
    auto rest = text.substr(end);
    return characters::hasPrefix(rest, ". ") || characters::hasPrefix(rest, ") ");
}

bool startsBlock(std::string_view text) {
    return isListItem(text) || characters::hasPrefix(text, "#") || characters::hasPrefix(text, ">") ||
           characters::hasPrefix(text, "|") || characters::hasPrefix(text, "---");
}

bool isContinuation(std::string_view line) {
    auto text = withoutIndentation(line);
    if (text.empty() || characters::hasPrefix(line, "\t") || startsBlock(text))
        return false;
    std::size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ')
        ++spaces;
    // Four spaces make indented code, which keeps its lines.
    return spaces <= 3;
}

// Whether a line continues the output line before it.
bool takesContinuation(std::string_view outputLine) {
    auto last = withoutIndentation(outputLine);
    // A line of spaces is as blank as an empty one: it ends the paragraph.
    return !last.empty() && !isFence(outputLine) && (!startsBlock(last) || isListItem(last));
}

} // namespace

std::string unwrapped(std::string_view text) {
    std::vector<std::string> output;
    // Whether the last output line takes continuations, and how many it took: what decides it lies
    // at the line's start, which the first joined line can still change but no later one can. So a
    // long paragraph is not tested again for every line it grows by.
    bool lastTakesContinuation = false;
    int joined = 0;
    auto start = [&](std::string_view line) {
        output.emplace_back(line);
        lastTakesContinuation = takesContinuation(output.back());
        joined = 0;
    };
    bool insideFence = false;
    auto lines = characters::lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto line = lines[i];
        if (i + 1 < lines.size() && line.ends_with('\r'))
            line.remove_suffix(1);
        if (isFence(line)) {
            insideFence = !insideFence;
            start(line);
            continue;
        }
        if (!insideFence && !output.empty() && isContinuation(line) && lastTakesContinuation) {
            output.back().append(" ").append(withoutIndentation(line));
            if (++joined == 1)
                lastTakesContinuation = takesContinuation(output.back());
            continue;
        }
        start(line);
    }
    std::string result;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i > 0)
            result += '\n';
        result += output[i];
    }
    return result;
}

} // namespace corvanta::Wrapping
