// Numbering, gutters and the text of a whole hunk.

#include "CorvantaDomain/Diffs/DiffParser.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "ReviewFeature/Diff/DiffFileView.h"
#include "ReviewFeature/Diff/DiffHunkTextView.h"
#include "ReviewFeatureTests/Diff/DiffTestSupport.h"
#include "TestSupport/TestApplication.h"

#include <QFontMetricsF>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using K = DiffLine::Kind;

DiffHunk sampleHunk() {
    return DiffHunk{10, 12, {{K::context, "a"}, {K::deletion, "b"}, {K::addition, "c"}, {K::context, "d"}}};
}

TEST(HunkNumbering, ContextDeletedAndAddedLinesTakeTheirNumbers) {
    struct Case {
        DiffHunk hunk;
        std::vector<QString> numbers;
    };
    // Each number is right-aligned in 4 units with a space between the columns, 9 units in all,
    // and a missing number leaves its column blank. The five digits of 10000 push that entry to 10
    // units, so code that assumes a fixed width would cut such a line in the wrong place.
    const std::vector<Case> cases{
        {sampleHunk(), {"  10   12", "  11     ", "       13", "  12   14"}},
        {DiffHunk{9998, 1, {{K::context, ""}, {K::context, ""}, {K::context, ""}}},
         {"9998    1", "9999    2", "10000    3"}}, // a longer number is written whole
        {DiffHunk{0, 1, {{K::addition, "x"}}}, {"        1"}},
        {DiffHunk{1, 0, {}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<QString> numbers;
        for (auto& entry : DiffFileView::numbered(c.hunk))
            numbers.push_back(entry.numbers);
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST(HunkText, GutterAndCodeForEachKindOfLine) {
    testApplication();
    auto view = fileView("notes.png");
    auto hunk = sampleHunk();
    auto text = view.hunkText(0, DiffFileView::numbered(hunk));
    // The 9 units of numbers are followed by a space, the marker and a space, so code starts at
    // unit 12. With one character of code and the line feed, each full line takes 14 units.
    EXPECT_EQ(text.plainText(), "  10   12   a\n"
                                "  11      - b\n"
                                "       13 + c\n"
                                "  12   14   d");
    // Gutter and code bands of one changed line are one even band; line feeds carry nothing.
    EXPECT_EQ(backgrounds(text), "............." // context
                                 "."
                                 "rrrrrrrrrrrrr" // deleted
                                 "."
                                 "ggggggggggggg" // added
                                 "."
                                 ".............");
    const auto secondary = InterfaceColors::secondaryLabel(lightPalette());
    EXPECT_EQ(units(text)[0].foreground, secondary);
    // Unit 14 is the first of the deleted line, so its gutter keeps the same label colour as the
    // context line above.
    EXPECT_EQ(units(text)[14].foreground, secondary);
}

TEST(HunkText, SelectionDarkensOnlyTheGutterOfItsHunkAndLine) {
    testApplication();
    auto view = fileView("notes.png");
    // A selection is a hunk index and a line index within that hunk. The same hunk is drawn below
    // as hunk 0 and as hunk 1, so each pass must pick up just one of the two.
    view.selections = {{0, 1}, {1, 2}};
    auto hunk = sampleHunk();
    auto first = backgrounds(view.hunkText(0, DiffFileView::numbered(hunk)));
    EXPECT_EQ(first.substr(14, 13), "RRRRRRRRRRRRr"); // deleted line 1 selected: gutter 0.35, code 0.15
    EXPECT_EQ(first.substr(28, 13), "ggggggggggggg"); // (1, 2) belongs to another hunk
    auto second = backgrounds(view.hunkText(1, DiffFileView::numbered(hunk)));
    EXPECT_EQ(second.substr(14, 13), "rrrrrrrrrrrrr");
    EXPECT_EQ(second.substr(28, 13), "GGGGGGGGGGGGg");
}

TEST(HunkText, AnEmptyHunkGivesAnEmptyText) {
    testApplication();
    EXPECT_TRUE(fileView("a.swift").hunkText(0, {}).runs.isEmpty());
}

TEST(HunkText, GutterWidthIsTwelveSpacesOfTheCodeFont) {
    testApplication();
    auto view = fileView("a.swift");
    EXPECT_DOUBLE_EQ(view.gutterWidth(), QFontMetricsF(view.codeFont).horizontalAdvance(QString(12, u' ')));
    // The comparison above would also hold if both widths were 0, which this rules out.
    EXPECT_GT(view.gutterWidth(), 0);
}

} // namespace

namespace {

TEST(HunkText, AHeaderWhoseCountsDisagreeIsNumberedByItsLines) {
    testApplication();
    // The body has two old and two new lines, and none of these headers says so; a header without
    // counts means one line on each side. Only the start numbers 5 and 7 are used for the expected
    // numbering.
    for (const char* header : {"@@ -5,2 +7,50 @@", "@@ -5,40 +7,1 @@", "@@ -5 +7 @@"}) {
        auto files = DiffParser::parse(std::string("diff --git a/f.c b/f.c\n--- a/f.c\n+++ b/f.c\n") +
                                       header + "\n-gone\n+new\n same\n");
        ASSERT_EQ(files.size(), 1u) << header;
        ASSERT_FALSE(files[0].hunks.empty()) << header;
        const auto& hunk = files[0].hunks[0];
        auto view = fileView("f.c", files[0].hunks);
        // The view is created without a parent, so the test owns it.
        std::unique_ptr<DiffHunkTextView> shown(view.selectableHunk(0, hunk));
        // A `QTextDocument` has at least one block even when it is empty, hence the lower bound of
        // 1.
        EXPECT_EQ(shown->document()->blockCount(),
                  static_cast<int>(std::max<std::size_t>(hunk.lines.size(), 1)))
            << header;
        auto entries = DiffFileView::numbered(hunk);
        ASSERT_EQ(entries.size(), hunk.lines.size()) << header;
        // The three lookups need three entries. For a shorter hunk the checks above still tie the
        // blocks and the numbering to its line count.
        if (entries.size() >= 3) {
            EXPECT_EQ(entries[0].numbers, "   5     ") << header;
            EXPECT_EQ(entries[1].numbers, "        7") << header;
            EXPECT_EQ(entries[2].numbers, "   6    8") << header;
        }
    }
}

} // namespace
