/*
 * Checks that a highlighted line becomes text runs that carry a colour for their kind, and that
 * these runs fit into a document without undoing the cursor's own format. Colours are also
 * compared under a light and a dark palette. Each test sets up the application object first, which
 * Qt's fonts and palettes rely on.
 */
#include "CorvantaUI/Highlighting/HighlightedLine.h"
#include "TestSupport/TestApplication.h"

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace corvanta;
using Kind = SyntaxToken::Kind;

TEST(HighlightedLine, ColoursEachTokenByItsKind) {
    corvanta::testing::testApplication();
    auto text = HighlightedLine::text("return \"é😀\"", SyntaxLanguage::python);
    ASSERT_EQ(text.runs.size(), 3);
    EXPECT_EQ(text.runs[0].text, "return");
    EXPECT_EQ(text.runs[0].format.foreground().color(), HighlightedLine::colour(Kind::keyword));
    EXPECT_EQ(text.runs[1].text, " ");
    // A plain run has no foreground at all, so the text colour of the place that shows it applies.
    EXPECT_FALSE(text.runs[1].format.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(text.runs[2].text, QString::fromUtf8("\"é😀\""));
    EXPECT_EQ(text.runs[2].format.foreground().color(), HighlightedLine::colour(Kind::string));
    EXPECT_EQ(text.plainText(), QString::fromUtf8("return \"é😀\""));
    // No run sets a font: the place that shows the line does.
    for (auto& run : text.runs)
        EXPECT_FALSE(run.format.hasProperty(QTextFormat::FontFamilies));
}

TEST(HighlightedLine, WithoutLanguageTheLineIsOneUncolouredPiece) {
    corvanta::testing::testApplication();
    auto text = HighlightedLine::text("return 42 // x", std::nullopt);
    ASSERT_EQ(text.runs.size(), 1);
    EXPECT_EQ(text.runs[0].text, "return 42 // x");
    EXPECT_FALSE(text.runs[0].format.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_TRUE(HighlightedLine::text("", std::nullopt).plainText().isEmpty());
    EXPECT_TRUE(HighlightedLine::text("", SyntaxLanguage::swift).plainText().isEmpty());
}

TEST(HighlightedLine, ColoursAreDistinctAndFollowThePalette) {
    corvanta::testing::testApplication();
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, Qt::white);
    for (auto* palette : {&light, &dark}) {
        // Five kinds leave five entries only if no two of them share a colour.
        std::set<QRgb> seen;
        for (auto kind : {Kind::keyword, Kind::string, Kind::comment, Kind::number, Kind::plain})
            seen.insert(HighlightedLine::colour(kind, *palette).rgb());
        EXPECT_EQ(seen.size(), 5u);
        EXPECT_EQ(HighlightedLine::colour(Kind::plain, *palette), palette->color(QPalette::Text));
    }
    EXPECT_NE(HighlightedLine::colour(Kind::keyword, light), HighlightedLine::colour(Kind::keyword, dark));
}

TEST(StyledText, InsertsRunsOverTheCursorsFormat) {
    corvanta::testing::testApplication();
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat code;
    code.setFontFamilies({"monospace"});
    cursor.setCharFormat(code);
    HighlightedLine::text("return 1", SyntaxLanguage::python).insert(cursor);
    EXPECT_EQ(document.toPlainText(), "return 1");
    QTextCursor probe(&document);
    // charFormat describes the character before the cursor, so position 1 reads the "r" of
    // "return" and position 8 the final digit.
    probe.setPosition(1);
    // The font comes from the cursor's format and the colour from the run: inserting has to
    // combine the two, not replace one with the other.
    EXPECT_EQ(probe.charFormat().fontFamilies(), code.fontFamilies());
    EXPECT_EQ(probe.charFormat().foreground().color(), HighlightedLine::colour(Kind::keyword));
    probe.setPosition(8);
    EXPECT_EQ(probe.charFormat().foreground().color(), HighlightedLine::colour(Kind::number));
}
