// The styled text of one diff line: bands, visible tabs and trailing spaces, find marks and token colours.

#include "CorvantaUI/Highlighting/HighlightedLine.h"
#include "ReviewFeature/Diff/DiffFileView.h"
#include "ReviewFeatureTests/Diff/DiffTestSupport.h"
#include "TestSupport/TestApplication.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using K = DiffLine::Kind;

// One row of the table below. Content is handed to the view as UTF-8, while text and shading
// describe what comes back, so an expected shading needs one letter for each UTF-16 unit of the
// expected text, not for each byte of the content.
struct LineCase {
    const char* name;
    K kind;
    QString content;
    QString query;
    QString text;        // the styled text's characters
    std::string shading; // one letter a unit, see `backgrounds`
};

class LineText : public ::testing::TestWithParam<LineCase> {
protected:
    // The view's code font comes from QFontDatabase, which needs an application object to exist
    // first.
    void SetUp() override { testApplication(); }
};

TEST_P(LineText, BandsWhitespaceAndFindMarks) {
    const auto& c = GetParam();
    auto view = fileView("Sources/main.swift");
    QString query = c.query;
    // The view asks this hook for the ranges to mark in a line. The lambda holds its own copy of
    // the query, so it does not depend on the parameter's lifetime.
    view.findRanges = [query](const QString& line) { return DiffFind::findRanges(line, query); };
    auto text = view.lineText({c.kind, c.content.toStdString()});
    EXPECT_EQ(text.plainText(), c.text) << c.name;
    EXPECT_EQ(backgrounds(text), c.shading) << c.name;
}

// The rows fix which shade wins: a tab or trailing space covers the band, and a find mark covers
// both, so "a " searched for " " gives "gy". An empty line becomes a single space, which gives the
// band something to colour. Matching ignores case but not accents: "CAFÉ" finds "café" and leaves
// "cafe" alone. In the last row the literal is split before "b" because b is a hex digit and would
// otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, LineText,
    ::testing::Values(LineCase{"added tab and trailing spaces", K::addition, "a\tb  ", "", "a\tb  ", "gwgww"},
                      LineCase{"inner spaces unmarked", K::context, "a b c", "", "a b c", "....."},
                      LineCase{"context line of one tab", K::context, "\t", "", "\t", "w"},
                      LineCase{"empty deleted line", K::deletion, "", "", " ", "r"},
                      LineCase{"empty context line", K::context, "", "", " ", "."},
                      LineCase{"only spaces", K::addition, "   ", "", "   ", "www"},
                      LineCase{"inner tab without trailing run", K::deletion, "a\tb", "", "a\tb", "rwr"},
                      LineCase{"two matches", K::addition, "xab ab", "AB", "xab ab", "gyygyy"},
                      LineCase{"match over trailing space", K::addition, "a ", " ", "a ", "gy"},
                      LineCase{"match crossing tokens", K::context, "let x = \"s\"", "x = \"s",
                               "let x = \"s\"", "....yyyyyy."},
                      LineCase{"accented query", K::context, QString::fromUtf8("caf\xC3\xA9 cafe"),
                               QString::fromUtf8("CAF\xC3\x89"), QString::fromUtf8("caf\xC3\xA9 cafe"),
                               "yyyy....."},
                      LineCase{"bidi and control characters kept", K::addition,
                               QString::fromUtf8("a\xE2\x80\xAE"
                                                 "b\x01 "),
                               "",
                               QString::fromUtf8("a\xE2\x80\xAE"
                                                 "b\x01 "),
                               "ggggw"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "only
        // spaces" becomes "only_spaces". Two rows whose names differ only in punctuation would
        // collide.
        std::string name;
        // The cast matters because std::isalnum is undefined for a negative char.
        for (char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(LineTextColours, TokensKeepTheirColoursUnderBandsAndMarks) {
    testApplication();
    auto view = fileView("main.swift");
    // The match starts at unit 4 and covers six units, 4 to 9, so it begins in plain text and ends
    // inside the string token.
    view.findRanges = [](const QString& line) { return DiffFind::findRanges(line, "x = \"s"); };
    auto text = units(view.lineText({K::addition, "let x = \"s\""}));
    // An assertion rather than an expectation, since the lines below index up to unit 9.
    ASSERT_EQ(text.size(), 11u);
    const auto palette = lightPalette();
    EXPECT_EQ(text[0].foreground, HighlightedLine::colour(SyntaxToken::Kind::keyword, palette));
    EXPECT_EQ(text[4].foreground, HighlightedLine::colour(SyntaxToken::Kind::plain, palette));
    EXPECT_EQ(text[9].foreground, HighlightedLine::colour(SyntaxToken::Kind::string, palette));
    EXPECT_EQ(text[0].background, DiffFileView::lineBackground(K::addition, palette));
    EXPECT_EQ(text[9].background, DiffFileView::findColour(palette));
}

// With no language known for the path, "let" gets no keyword colour and each unit has the
// palette's text colour.
TEST(LineTextColours, AFileWithoutLanguageShowsThePrimaryColour) {
    testApplication();
    auto view = fileView("picture.png");
    for (const auto& unit : units(view.lineText({K::context, "let x = 1"})))
        EXPECT_EQ(unit.foreground, lightPalette().color(QPalette::Text));
}

// The second argument is the token's offset in its line and the third the offset where the line's
// trailing run starts. Tabs are marked anywhere, spaces only from that start on, and neighbours
// with the same mark share a run. For "b  " at 2 with the run starting at 3, b sits at 2 and stays
// plain, and the spaces at 3 and 4 are marked.
TEST(WhitespaceRuns, SplitsATokenAtMarkChanges) {
    struct Case {
        QString token;
        qsizetype from;
        qsizetype trailingStart;
        std::vector<DiffFileView::Run> runs;
    };
    const std::vector<Case> cases{
        {"", 0, 0, {}},
        {"a b", 0, 3, {{"a b", false}}},
        {"a\tb", 0, 3, {{"a", false}, {"\t", true}, {"b", false}}},
        {"b  ", 2, 3, {{"b", false}, {"  ", true}}},   // the trailing run starts inside the token
        {"  ", 5, 3, {{"  ", true}}},                  // a token wholly in the trailing run
        {" \t ", 0, 2, {{" ", false}, {"\t ", true}}}, // a space before the trailing run stays plain
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffFileView::whitespaceRuns(c.token, c.from, c.trailingStart), c.runs)
            << c.token.toStdString();
}

// Ranges are a start and a length, taken in order. The first one that ends past the text stops the
// loop: {2, 2} would end at 4 in a text of three units, so not even its last valid unit is marked.
TEST(MarkFound, ARangeBeyondTheTextEndsTheMarking) {
    testApplication();
    const auto palette = lightPalette();
    const QColor yellow = DiffFileView::findColour(palette);
    struct Case {
        std::vector<TextRange> ranges;
        std::string shading;
    };
    const std::vector<Case> cases{
        {{{0, 1}, {5, 1}, {2, 1}}, "y.."}, // the later range stays unmarked too
        {{{1, 2}}, ".yy"},
        {{{3, 0}}, "..."}, // a position exactly at the end is allowed
        {{{2, 2}}, "..."}, // runs past the end
    };
    for (const auto& c : cases) {
        // Built anew for each case because markFound changes the text in place. The two runs have
        // no background, so unmarked units read back as ".".
        StyledText text;
        text.append("a");
        text.append("bc");
        DiffFileView::markFound(c.ranges, "abc", text, yellow);
        EXPECT_EQ(backgrounds(text, palette), c.shading);
        EXPECT_EQ(text.plainText(), "abc");
    }
}

// A plain TEST does not run the fixture's SetUp, so the application is created here. The content
// is ASCII, which lets its byte count serve as the expected number of units.
TEST(LineText, AVeryLongLineKeepsEveryUnit) {
    testApplication();
    auto view = fileView("main.swift");
    std::string content(20000, 'x');
    content += "\t  ";
    view.findRanges = [](const QString& line) { return DiffFind::findRanges(line, "xx"); };
    auto text = view.lineText({K::addition, content});
    auto shading = backgrounds(text);
    ASSERT_EQ(shading.size(), content.size());
    // Matches of "xx" follow each other without overlap, so 20000 letters are covered by pairs
    // with no gap.
    EXPECT_EQ(shading.substr(0, 4), "yyyy");
    EXPECT_EQ(shading.substr(20000), "www");
}

} // namespace
