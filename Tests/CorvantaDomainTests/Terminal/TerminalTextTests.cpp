/*
 * Checks the text and geometry helpers around a terminal with tables of input and expected result.
 * Copied text first loses its gutter bars, and reflow then joins wrapped prose while code and
 * lists keep their lines. Wrapping does a similar join under Markdown-like block rules, without
 * guessing whether words look like code. The last two tests cover the bytes sent for Option with
 * an arrow and the column at which a selection ends. The helpers are called as plain functions, so
 * no row depends on another.
 */
#include "CorvantaDomain/Terminal/PasteableText.h"
#include "CorvantaDomain/Terminal/TerminalKeys.h"
#include "CorvantaDomain/Terminal/TerminalSelection.h"
#include "CorvantaDomain/Terminal/Wrapping.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Bars and white space are dropped from the front in any mix, and white space from the end. The
// first other character ends the gutter, so the bar in "a │ b" stays. White space includes the
// no-break space and the ideographic space.
TEST(PasteableText, StripsGutters) {
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"\u258E \u2503  \u258F ", ""},       {"\u2502 \u2502 text here", "text here"},
        {"\u2502\u2502text", "text"},         {"a \u2502 b  ", "a \u2502 b"},
        {"\t\u00A0\u2503 x\u3000", "x"},      {"", ""},
        {"\u2502\u0301 x", "\u2502\u0301 x"}, // a bar carrying a mark is no gutter
    };
    for (auto& c : cases)
        EXPECT_EQ(PasteableText::strippingGutter(c.line), c.expected) << c.line;
}

// Prose is joined with single spaces and code keeps its breaks, so the rows pin what tips a text
// one way. A lower-case start, a pipe, or a flag with a path makes code, while a capital after
// code opens a paragraph. A list is set off from the prose before it by a blank line, and its
// continuation lines join their item. "1." followed by a space starts an item, but "1.5" does not.
TEST(PasteableText, Reflows) {
    struct Case {
        // Printed on failure, since the texts span several lines.
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"single line", "  \u2503 Just one line  ", "Just one line"},
        {"line then blanks", "  \u2502 one line\n\n\n  ", "one line"},
        {"gutter marks only", "\u2502\n\u2503\n\u258E", ""},
        {"wrapped prose", "The quick brown fox\njumps over the dog",
         "The quick brown fox jumps over the dog"},
        {"lower-case start is code", "the quick brown fox\njumps over the dog",
         "the quick brown fox\njumps over the dog"},
        {"command after prose", "Run this:\ngit status\nThen look.", "Run this:\ngit status\nThen look."},
        {"code keeps lines", "$ make\n./run --fast\nls", "$ make\n./run --fast\nls"},
        {"list with continuations", "Changes:\n- first item\n  wrapped here\n- second item\n  and here",
         "Changes:\n\n- first item wrapped here\n- second item and here"},
        {"numbered items", "1. one\n2) two", "1. one\n2) two"},
        {"a decimal is no item", "Value\n1.5 is the ratio", "Value 1.5 is the ratio"},
        {"Arabic-Indic numbers number items", "Steps\n\u0661. one", "Steps\n\n\u0661. one"},
        {"blank lines collapse", "First para.\n\n\n\nSecond para.", "First para.\n\nSecond para."},
        {"pipe makes code", "Some prose\nwords a | b more", "Some prose\nwords a | b more"},
        {"flag and path make code", "Some prose\nrun with -v on /tmp", "Some prose\nrun with -v on /tmp"},
        {"gutters across lines", "\u2502 Hello there\n\u2502 world\n\u2502\n\u2502 Bye",
         "Hello there world\n\nBye"},
        {"paragraph after list", "- item\n\nNext para", "- item\n\nNext para"},
        {"openers open paragraphs", "code line\n\u201CQuoted\u201D text",
         "code line\n\u201CQuoted\u201D text"},
        {"shebang", "#!/bin/sh\necho hi", "#!/bin/sh\necho hi"},
        {"crlf", "Hello there\r\nworld\r\n", "Hello there world"},
        {"capital after code opens a paragraph", "git log\nShows commits\nand more",
         "git log\nShows commits and more"},
    };
    for (auto& c : cases)
        EXPECT_EQ(PasteableText::reflow(c.text), c.expected) << c.name;
}

// Four spaces or a tab keep a line apart as code, while three spaces are dropped and the line is
// joined. Headings, quotes, table rows and rules take no following line, but list items do. Fenced
// lines stay as they are, and joining resumes after the fence. A trailing newline survives:
// "a\nb\n" becomes "a b\n".
TEST(Wrapping, Unwraps) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"paragraph", "This is a long paragraph that was\nwrapped at seventy-two columns by\nan editor.",
         "This is a long paragraph that was wrapped at seventy-two columns by an editor."},
        {"heading", "# Title\nText after", "# Title\nText after"},
        {"list continuation", "- item one\n   continues here\n- item two",
         "- item one continues here\n- item two"},
        {"numbered continuation", "1. item\n  more", "1. item more"},
        {"indented code", "Text\n    code line", "Text\n    code line"},
        {"tab", "Text\n\tcode", "Text\n\tcode"},
        {"fence", "Intro\n```\nline one\nline two\n```\nAfter fence\nmore",
         "Intro\n```\nline one\nline two\n```\nAfter fence more"},
        {"blank line", "One\n\nTwo\nthree", "One\n\nTwo three"},
        {"spaces-only line", "One\n  \nTwo", "One\n  \nTwo"},
        {"quote and table", "> quoted\ntext\n| a |\nrow", "> quoted\ntext\n| a |\nrow"},
        {"rule", "---\ntext", "---\ntext"},
        {"block lines are not joined", "Text\n- item\n# heading\n> quote",
         "Text\n- item\n# heading\n> quote"},
        {"three spaces", "Text\n   indented", "Text indented"},
        {"empty", "", ""},
        {"trailing newline", "a\nb\n", "a b\n"},
        // The first joined line can make a list item of what started as prose; it goes on taking lines.
        {"marker completed by the joined line", "1.\nfirst\nsecond", "1. first second"},
        {"dash completed by the joined line", "-\nfirst\nsecond", "- first second"},
        {"code after a long paragraph", "One\ntwo\nthree\n    code", "One two three\n    code"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Wrapping::unwrapped(c.text), c.expected) << c.name;
}

TEST(Wrapping, UnwrapsALongParagraphInOnePass) {
    // Each line used to test the whole paragraph grown so far again.
    std::string text, expected;
    for (int i = 0; i < 20'000; ++i) {
        // The std::string is needed because the conditional gives a const char pointer, and two
        // pointers cannot be added. The first word gets no separator.
        text += (i ? "\n" : "") + std::string("word");
        expected += (i ? " " : "") + std::string("word");
    }
    // No clock is read here; repeated work over the grown paragraph would show as a long run, not
    // as a failed comparison.
    EXPECT_EQ(Wrapping::unwrapped(text), expected);
}

// Left and right send ESC b and ESC f, which shells commonly bind to moving by a word, and ignore
// the application flag. Up and down send an extra ESC before the ordinary arrow sequence, where
// the flag changes "[" (91) to "O" (79).
TEST(TerminalKeys, OptionArrows) {
    using A = TerminalKeys::Arrow;
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        A arrow;
        bool application;
        Bytes bytes;
    } cases[] = {
        {A::left, false, {27, 98}},
        {A::left, true, {27, 98}},
        {A::right, false, {27, 102}},
        {A::right, true, {27, 102}},
        {A::upward, false, {27, 27, 91, 65}},
        {A::upward, true, {27, 27, 79, 65}},
        {A::downward, false, {27, 27, 91, 66}},
        {A::downward, true, {27, 27, 79, 66}},
    };
    for (auto& c : cases)
        EXPECT_EQ(TerminalKeys::optionArrow(c.arrow, c.application), c.bytes);
}

// The width in cells is rounded to the nearest column and held between 0 and the column count: 25
// / 10 is 2.5 and gives 3, 24.9 / 10 gives 2. The quotient 1e300 / 1e-300 overflows to infinity
// and must still give 80, so the limit has to apply before any conversion to an integer, which is
// undefined out of range.
TEST(TerminalSelection, EndColumn) {
    struct Case {
        double width, cellWidth;
        std::int64_t columns;
        // Empty when there is no usable grid: a cell width or column count that is not positive,
        // or a NaN.
        std::optional<std::int64_t> column;
    } cases[] = {
        {25, 10, 80, 3},
        {24.9, 10, 80, 2},
        {-25, 10, 80, 0},
        {5000, 10, 80, 80},
        {0, 10, 80, 0},
        {25, 0, 80, std::nullopt},
        {25, -1, 80, std::nullopt},
        {25, 10, 0, std::nullopt},
        {1e300, 1e-300, 80, 80},
        {NAN, 10, 80, std::nullopt},
        {25, NAN, 80, std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(TerminalSelection::endColumn(c.width, c.cellWidth, c.columns), c.column)
            << c.width << "/" << c.cellWidth;
}

} // namespace
