/*
 * Checks the line edits of an editor (toggling comments, indenting, dedenting, moving lines,
 * guessing the indentation unit) and the white space clean-up done before saving. The edits take a
 * list of lines and return a new one, so the tables compare whole lists. Several rows hold the
 * code to user-perceived characters: a slash or a space that carries a combining mark is no longer
 * a slash or a space. Where an edit cannot be done, the expected value is an empty optional rather
 * than unchanged lines.
 */
#include "CorvantaDomain/Text/LineEditing.h"
#include "CorvantaDomain/Text/Whitespace.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Lines = std::vector<std::string>;
using L = SyntaxLanguage;

// An empty optional means the language has no line comment to toggle. CSS is such a case here,
// although the highlighter colours a line starting with // as a comment in CSS.
TEST(LineEditing, CommentPrefixes) {
    struct Case {
        std::optional<SyntaxLanguage> language;
        std::optional<std::string> prefix;
    } cases[] = {
        {L::swift, "//"},
        {L::php, "//"},
        {L::css, std::nullopt},
        {L::python, "#"},
        {L::config, "#"},
        {L::gitMessage, "#"},
        {L::json, std::nullopt},
        {L::generic, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(LineEditing::commentPrefix(c.language), c.prefix);
}

// Uncommenting happens only when each non-empty line starts with the prefix after its indentation;
// it takes away the prefix and at most one space, so "//  y" keeps one. Otherwise the prefix and a
// space go in at the smallest indentation of the non-empty lines. For "  a" and "    b" that is
// column 2, so the second line becomes "  //   b" and its two extra spaces stay behind the prefix.
TEST(LineEditing, TogglesComments) {
    struct Case {
        Lines lines;
        std::string prefix;
        Lines expected;
    } cases[] = {
        {{"", ""}, "//", {"", ""}},
        {{"  a", "", "    b"}, "//", {"  // a", "", "  //   b"}},
        {{"//x", "// ", "//  y"}, "//", {"x", "", " y"}},
        {{"  # y"}, "#", {"  y"}},
        {{"\t// z"}, "//", {"\tz"}},
        // A line of spaces is not empty: it is commented and prevents uncommenting.
        {{"  // a", "   "}, "//", {"  // // a", "  //  "}},
        {{"  a", "   "}, "#", {"  # a", "  #  "}},
        // The prefix must be whole characters: a slash with an accent is no slash.
        {{"//\u0301x"}, "//", {"// //\u0301x"}},
        {{"#!x"}, "#", {"!x"}},
    };
    // The failure message reads the first line, so a row needs at least one.
    for (auto& c : cases)
        EXPECT_EQ(LineEditing::toggledComment(c.lines, c.prefix), c.expected) << c.lines.front();
}

// The last line has no indentation, so the prefix goes in at column 0 and the tab and spaces of
// the others end up behind it. The second call removes just that leading prefix; the // inside "c
// // d" must survive.
TEST(LineEditing, TogglingTwiceRestoresTheLines) {
    Lines lines{"  a", "", "\tb", "c // d"};
    EXPECT_EQ(LineEditing::toggledComment(LineEditing::toggledComment(lines, "//"), "//"), lines);
    EXPECT_EQ(LineEditing::toggledComment(LineEditing::toggledComment(lines, "#"), "#"), lines);
}

// Indenting leaves empty lines empty, so it adds no trailing white space. Dedenting removes at
// most as many leading white space characters as the unit is long: with four spaces, six become
// two, and a lone tab or two spaces go entirely.
TEST(LineEditing, IndentsAndDedents) {
    EXPECT_EQ(LineEditing::indented({"a", "", "  b"}, "    "), (Lines{"    a", "", "      b"}));
    EXPECT_EQ(LineEditing::indented({"a"}, "\t"), (Lines{"\ta"}));
    struct Case {
        Lines lines;
        std::string unit;
        Lines expected;
    } cases[] = {
        {{"    a", "\ta", "  a", "      a", "a", ""}, "    ", {"a", "a", "a", "  a", "a", ""}},
        {{"\t\ta", "  \ta", " a"}, "\t", {"\ta", " \ta", "a"}},
        {{"\t  a"}, "  ", {" a"}}, // two characters of white space, whatever they are
    };
    for (auto& c : cases)
        EXPECT_EQ(LineEditing::dedented(c.lines, c.unit), c.expected);
}

TEST(LineEditing, MovesLines) {
    Lines six{"0", "1", "2", "3", "4", "5"};
    struct Case {
        LineRange range;
        bool upwards;
        std::optional<std::pair<Lines, LineRange>> expected;
    };
    std::vector<Case> cases = {
        {{2, 4}, true, std::pair{Lines{"0", "2", "3", "1", "4", "5"}, LineRange{1, 3}}},
        {{2, 4}, false, std::pair{Lines{"0", "1", "4", "2", "3", "5"}, LineRange{3, 5}}},
        {{0, 1}, true, std::nullopt},
        {{5, 6}, false, std::nullopt},
        {{1, 6}, true, std::pair{Lines{"1", "2", "3", "4", "5", "0"}, LineRange{0, 5}}},
        {{0, 5}, false, std::pair{Lines{"5", "0", "1", "2", "3", "4"}, LineRange{1, 6}}},
        {{3, 3}, true, std::pair{six, LineRange{2, 2}}}, // an empty selection moves its place only
        // Selections that do not lie within the lines cannot move.
        {{5, 8}, true, std::nullopt},
        {{7, 8}, true, std::nullopt},
        {{-2, 1}, false, std::nullopt},
        {{4, 2}, true, std::nullopt},
        {{4, 2}, false, std::nullopt},
        {{9, 9}, false, std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(LineEditing::moved(six, c.range, c.upwards), c.expected)
            << c.range.lower << ".." << c.range.upper << (c.upwards ? " up" : " down");
    EXPECT_EQ(LineEditing::moved({}, {0, 0}, false), std::nullopt);
}

// A tab at the start of one line decides for tabs, even beside lines indented with spaces.
// Otherwise the results agree with the greatest common divisor of the indentations: 4 and 6 give
// 2, 3 and 6 give 3, 8 and 8 give 8. A single space, or no indentation at all, falls back to two
// spaces.
TEST(LineEditing, DetectsTheIndentationUnit) {
    struct Case {
        Lines lines;
        std::string unit;
    } cases[] = {
        {{"a", "    b", "      c"}, "  "},
        {{"    b", "        c"}, "    "},
        {{"   b", "      c"}, "   "},
        {{"        b", "        c"}, "        "},
        {{"    b", "x", "\tc"}, "\t"},
        {{"      ", "   b", "      c"}, "   "}, // lines of spaces only are ignored
        {{"a", "b"}, "  "},
        {{" a"}, "  "},
        {{}, "  "},
        {{"  \tb", "    c"}, "  "}, // only a tab at the start of a line counts
    };
    for (auto& c : cases)
        EXPECT_EQ(LineEditing::indentationUnit(c.lines), c.unit) << c.lines.size();
}

TEST(Whitespace, StripsTrailingWhitespace) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a \t\nb  ", "a\nb"},           {"a \n\n  \nb\n", "a\n\n\nb\n"}, {"", ""},
        {"a \r\nb\t\r\n", "a\r\nb\r\n"}, // the CR belongs to the line end
        {"a\u00A0 ", "a\u00A0"},         // only spaces and tabs go
        {"e \u0301 ", "e \u0301"},       // a space carrying a mark is kept
    };
    for (auto& c : cases)
        EXPECT_EQ(Whitespace::strippingTrailingWhitespace(c.text), c.expected) << c.text;
}

// Surplus line ends at the end of the text shrink to one, and the last of them is the one that
// stays: "a\n\r\n" becomes "a\r\n". Empty text stays empty, and spaces before the line end are
// left to the other clean-up.
TEST(Whitespace, EnsuresOneTrailingNewline) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"\n\n\n", "\n"},
        {"x", "x\n"},
        {"x\n", "x\n"},
        {"x\n\n", "x\n"},
        {"x  \n", "x  \n"},
        {"a\r\nb\r\n\r\n", "a\r\nb\r\n"},
        {"a\n\r\n", "a\r\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Whitespace::ensuringTrailingNewline(c.text), c.expected) << c.text;
}

// A setting left unspoken acts like an enabled one, so the first row both trims and reduces the
// two final line ends to one. Disabling the final newline also keeps surplus ones, as the second
// row shows.
TEST(Whitespace, CleansForSavingAsTheSettingsSay) {
    using P = EditorConfigSettings::Preference;
    struct Case {
        P trims, inserts;
        const char* expected;
    } cases[] = {
        {P::unspoken, P::unspoken, "a\nx\n"},
        {P::enabled, P::disabled, "a\nx\n\n"},
        {P::disabled, P::enabled, "a \nx  \n"},
        {P::disabled, P::disabled, "a \nx  \n\n"},
    };
    for (auto& c : cases) {
        EditorConfigSettings settings;
        settings.trimsTrailingWhitespace = c.trims;
        settings.insertsFinalNewline = c.inserts;
        EXPECT_EQ(Whitespace::cleanedForSaving("a \nx  \n\n", settings), c.expected);
    }
}

} // namespace
