/*
 * Builds changed copies of a list of lines for commenting, indenting and moving, and works out the
 * comment prefix and the indentation unit such edits can use. No state is kept between calls, and
 * the input lines are left untouched. Toggling and indenting pass empty lines through as they are,
 * so these gain no trailing white space. Cuts are made at byte offsets, which fits because the
 * white space counted is one byte per character.
 */
#include "CorvantaDomain/Text/LineEditing.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace corvanta::LineEditing {

namespace {

// Leading white space here is spaces and tabs only, one byte each.
std::size_t indentation(const std::string& line) {
    return characters::leadingSpacesAndTabs(line);
}

} // namespace

std::optional<std::string> commentPrefix(std::optional<SyntaxLanguage> language) {
    if (!language)
        return std::nullopt;
    switch (*language) {
    case SyntaxLanguage::swift:
    case SyntaxLanguage::typescript:
    case SyntaxLanguage::cSource:
    case SyntaxLanguage::cpp:
    case SyntaxLanguage::golang:
    case SyntaxLanguage::rust:
    case SyntaxLanguage::java:
    case SyntaxLanguage::php:
        return "//";
    case SyntaxLanguage::ruby:
    case SyntaxLanguage::shell:
    case SyntaxLanguage::python:
    case SyntaxLanguage::dockerfile:
    case SyntaxLanguage::yaml:
    case SyntaxLanguage::gitRebaseTodo:
    case SyntaxLanguage::gitMessage:
    case SyntaxLanguage::config:
        return "#";
    case SyntaxLanguage::json:
    case SyntaxLanguage::markdown:
    case SyntaxLanguage::html:
    case SyntaxLanguage::css:
    case SyntaxLanguage::regex:
    case SyntaxLanguage::erb:
    case SyntaxLanguage::generic:
        return std::nullopt;
    }
    // Reached only by a value that matches no case above. Without a default label, a compiler can
    // warn when a new language is missing from the switch.
    return std::nullopt;
}

std::vector<std::string> toggledComment(const std::vector<std::string>& lines, const std::string& prefix) {
    bool anyNonEmpty = false;
    bool allCommented = true;
    // Starts at the maximum so that the first non-empty line sets it.
    std::size_t common = std::numeric_limits<std::size_t>::max();
    for (auto& line : lines) {
        if (line.empty())
            continue;
        anyNonEmpty = true;
        // A line of only spaces and tabs takes part too: its indent is its whole length, and as it
        // lacks the prefix, the call adds comments.
        auto indent = indentation(line);
        common = std::min(common, indent);
        if (!characters::hasPrefix(std::string_view(line).substr(indent), prefix))
            allCommented = false;
    }
    if (!anyNonEmpty)
        return lines;

    std::vector<std::string> result;
    result.reserve(lines.size());
    for (auto& line : lines) {
        if (line.empty()) {
            result.push_back(line);
            continue;
        }
        if (allCommented) {
            auto indent = indentation(line);
            // Each line is cut at its own indent, not the common one. At most one space after the
            // prefix goes, the one that commenting adds: "  //   b" becomes "    b" again.
            auto rest = std::string_view(line).substr(indent + prefix.size());
            if (characters::hasPrefix(rest, " "))
                rest.remove_prefix(1);
            result.push_back(line.substr(0, indent) + std::string(rest));
        } else {
            // The common indent is no larger than this line's own, so the cut stays in range and
            // splits white space only. With indents 2 and 4, "  a" and "    b" become "  // a" and
            // "  //   b", which keeps their relative indentation.
            result.push_back(line.substr(0, common) + prefix + " " + line.substr(common));
        }
    }
    return result;
}

std::vector<std::string> indented(const std::vector<std::string>& lines, const std::string& unit) {
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (auto& line : lines)
        result.push_back(line.empty() ? line : unit + line);
    return result;
}

std::vector<std::string> dedented(const std::vector<std::string>& lines, const std::string& unit) {
    const std::size_t unitLength = unicode::graphemeCount(unit);
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (auto& line : lines) {
        if (!unit.empty() && characters::hasPrefix(line, unit)) {
            result.push_back(line.substr(unit.size()));
            continue;
        }
        // Spaces and tabs are one byte and one character each.
        auto removed = std::min(indentation(line), unitLength);
        // Reached when the line does not begin with the whole unit. With a unit of four spaces, a
        // line indented by two loses both; with a tab as the unit, it loses one space.
        result.push_back(line.substr(removed));
    }
    return result;
}

std::optional<std::pair<std::vector<std::string>, LineRange>> moved(const std::vector<std::string>& lines,
                                                                    LineRange range, bool upwards) {
    const auto count = static_cast<std::int64_t>(lines.size());
    // A selection that does not lie within the lines cannot move.
    if (range.lower < 0 || range.lower > range.upper || range.upper > count)
        return std::nullopt;
    auto result = lines;
    if (upwards) {
        if (range.lower <= 0)
            return std::nullopt;
        auto above = result.begin() + (range.lower - 1);
        // Rotating by one carries the line above the selection to just below it. For a b c d e and
        // the range 2 to 4, b passes c and d, giving a c d b e and the new range 1 to 3.
        std::rotate(above, above + 1, result.begin() + range.upper);
        return std::pair{std::move(result), LineRange{range.lower - 1, range.upper - 1}};
    }
    if (range.upper >= count)
        return std::nullopt;
    auto below = result.begin() + range.upper;
    // The mirror case: the line just below the selection goes in front of it, so there must be a
    // line at the upper index.
    std::rotate(result.begin() + range.lower, below, below + 1);
    return std::pair{std::move(result), LineRange{range.lower + 1, range.upper + 1}};
}

std::string indentationUnit(const std::vector<std::string>& lines) {
    std::size_t divisor = 0;
    for (auto& line : lines) {
        if (characters::hasPrefix(line, "\t"))
            return "\t";
        std::size_t spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        // A space carrying a combining mark is not a space.
        if (spaces > 0 && !characters::hasPrefix(line, std::string_view(line).substr(0, spaces)))
            --spaces;
        // Lines of nothing but spaces are left out, since their length says nothing about the
        // unit. The divisor starts at 0, and gcd(0, n) is n, so the first indent is taken as it
        // is; indents 4, 8 and 6 then give 4, 4 and 2.
        if (spaces > 0 && spaces < unicode::graphemeCount(line))
            divisor = std::gcd(divisor, spaces);
    }
    return std::string(std::max<std::size_t>(divisor, 2), ' ');
}

} // namespace corvanta::LineEditing
