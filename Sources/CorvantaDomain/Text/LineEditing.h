#pragma once

// The editor's line commands over a list of lines (each without its line feed): comment toggling,
// indenting, dedenting, moving, and the indentation unit a text already uses.

#include "CorvantaDomain/Text/SyntaxLanguage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta {

// Half-open range of line indices: lower included, upper excluded.
struct LineRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    bool operator==(const LineRange&) const = default;
};

namespace LineEditing {

// The line-comment prefix the editor toggles for a language; none for an absent language.
std::optional<std::string> commentPrefix(std::optional<SyntaxLanguage> language);

// Comments every non-empty line at the common indentation, or uncomments when all already are.
std::vector<std::string> toggledComment(const std::vector<std::string>& lines, const std::string& prefix);
std::vector<std::string> indented(const std::vector<std::string>& lines, const std::string& unit);
std::vector<std::string> dedented(const std::vector<std::string>& lines, const std::string& unit);

// The lines with the selected ones moved one line up or down, and where they now are; none when
// they cannot move, or when the selection does not lie within the lines.
std::optional<std::pair<std::vector<std::string>, LineRange>> moved(const std::vector<std::string>& lines,
                                                                    LineRange range, bool upwards);

// The unit a text indents with: a tab when any line begins with one, else the greatest common
// divisor of the space indents, at least two spaces.
std::string indentationUnit(const std::vector<std::string>& lines);

} // namespace LineEditing

} // namespace corvanta
