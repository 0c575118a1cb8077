// Tab layout, column guides, the line-number ruler and the whitespace marks, checked on the widget as
// laid out and drawn offscreen; one picture is written for review.

#include "CorvantaData/Platform/AppSettings.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/LineNumberRuler.h"
#include "ReviewFeature/Editor/WhitespaceLayoutManager.h"
#include "ReviewFeatureTests/Editor/EditorTestSupport.h"
#include "TestSupport/TestApplication.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::setMarked;

namespace {

// Builds editor views offscreen and checks what they lay out and paint, either by asking the
// widgets for geometry or by reading pixels from a grabbed picture. Expected positions are mostly
// derived from font metrics or from the text layout, so the checks do not depend on one machine's
// font. Tests set the font, size and text first, and show the view where painting or visible rows
// matter. The ruler tests hand the ruler in-memory settings, so the code font size it sees is the
// one the test stored.
class EditorDrawing : public ::testing::Test {
protected:
    // Qt widgets need a live QApplication before they are constructed, so this runs ahead of each
    // test body.
    void SetUp() override { corvanta::testing::testApplication(); }

    // The family behind the system fixed font differs between machines, so callers measure its
    // space width instead of assuming a number of pixels.
    static QFont fixedFont(double size = 11) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(size);
        return font;
    }

    // The x of the text position in the viewport.
    static int caretX(const EditingTextView& view, int position) {
        // A separate cursor on the same document is used, so measuring does not move the view's
        // own caret.
        QTextCursor cursor(view.document());
        cursor.setPosition(position);
        return view.cursorRect(cursor).left();
    }
};

TEST_F(EditorDrawing, TabWidthLaysTabsOutAtThatManySpaces) {
    EditingTextView view;
    view.setFont(fixedFont());
    view.resize(600, 200);
    // Counting from 0 with each line break as one position, the three X characters stand at 1, 7
    // and 12.
    view.setPlainText(QStringLiteral("\tX\n    X\n  \tX"));
    const qreal space = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char(' '));

    view.applyTabWidth(4);
    EXPECT_DOUBLE_EQ(view.tabStopDistance(), 4 * space);
    EXPECT_EQ(caretX(view, 1), caretX(view, 7));  // after the tab, after four spaces
    EXPECT_EQ(caretX(view, 12), caretX(view, 7)); // two spaces and a tab reach the same stop

    // A missing, zero or negative width leaves the last valid one in force: after applyTabWidth(4)
    // the distance stays at four spaces, and does not fall back to a default.
    for (std::optional<int> ignored : {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{-3}}) {
        view.applyTabWidth(ignored);
        EXPECT_DOUBLE_EQ(view.tabStopDistance(), 4 * space);
    }
    view.applyTabWidth(2);
    EXPECT_DOUBLE_EQ(view.tabStopDistance(), 2 * space);
}

TEST_F(EditorDrawing, AnAbsurdTabWidthFromAFileStillDraws) {
    EditingTextView view;
    view.setFont(fixedFont());
    view.resize(400, 200);
    view.setPlainText(QStringLiteral("a\tb\n\t\tc d"));
    view.show();
    // The largest int times a space width is far beyond any pixel range, so the layout must still
    // give finite positions and the paint must still finish.
    view.applyTabWidth(std::numeric_limits<int>::max());
    EXPECT_FALSE(view.viewport()->grab().isNull());
    int marks = 0;
    WhitespaceLayoutManager::forEachWhitespace(view, view.viewport()->rect(), [&](char16_t, QPointF at) {
        EXPECT_TRUE(std::isfinite(at.x()));
        ++marks;
    });
    // One tab in the first line, two tabs and one space in the second make four. The marks are
    // counted even where the huge tabs push them past the right edge.
    EXPECT_EQ(marks, 4);
}

TEST_F(EditorDrawing, TabWidthFollowsAFontChange) {
    EditingTextView view;
    view.setFont(fixedFont(10));
    view.applyTabWidth(8);
    // The width is applied before the font changes, so the view has to remember 8 columns and work
    // the distance out again. A distance kept in pixels would still fit the 10 point font.
    view.setFont(fixedFont(20));
    EXPECT_DOUBLE_EQ(view.tabStopDistance(),
                     8 * QFontMetricsF(fixedFont(20)).horizontalAdvance(QLatin1Char(' ')));
}

TEST_F(EditorDrawing, ColumnGuidesOnlyForAFixedPitchFont) {
    EditingTextView view;
    view.setFont(fixedFont());
    // The view is wide so that the guides fall inside the picture; pixelColor needs coordinates
    // within the image.
    view.resize(1400, 120);
    view.setPlainText(QStringLiteral("x"));
    view.show();
    ASSERT_TRUE(view.drawsColumnGuides());

    const qreal space = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char(' '));
    const QImage drawn = view.viewport()->grab().toImage();
    // The sample is taken near the bottom left, well below the single line of text, so it shows
    // plain background. The guides are checked on the same row for the same reason.
    const QColor background = drawn.pixelColor(5, drawn.height() - 5);
    for (int column : EditingTextView::guideColumns) {
        // Columns are counted from the document margin, where the text starts, not from the
        // viewport edge. The product is fractional and the cast cuts it down, so the line may be
        // painted at x or at x + 1.
        const int x = static_cast<int>(view.document()->documentMargin() + column * space);
        const int y = drawn.height() - 5;
        EXPECT_TRUE(drawn.pixelColor(x, y) != background || drawn.pixelColor(x + 1, y) != background)
            << column;
        // Three pixels to either side must be background again, which tells a thin line from a
        // filled area.
        EXPECT_EQ(drawn.pixelColor(x + 3, y), background) << column;
        EXPECT_EQ(drawn.pixelColor(x - 3, y), background) << column;
    }

    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setStyleHint(QFont::SansSerif);
    proportional.setFixedPitch(false);
    view.setFont(proportional);
    // Font matching may substitute another family, so the font actually resolved is asked. If that
    // is still fixed pitch, the second half has nothing to test.
    if (QFontInfo(view.font()).fixedPitch())
        GTEST_SKIP() << "no proportional font installed";
    EXPECT_FALSE(view.drawsColumnGuides());
    const QImage plain = view.viewport()->grab().toImage();
    for (int x = 40; x < plain.width(); ++x)
        ASSERT_EQ(plain.pixelColor(x, plain.height() - 5), background) << x;
}

TEST_F(EditorDrawing, RulerScalesWithTheCodeFontSize) {
    struct Case {
        std::optional<double> codeSize;
        double thickness;
        double labelSize;
    };
    // 13 points is the base size: 26 doubles both the 38 thickness and the 9 point label. An unset
    // size, zero and a negative size all give the same result as 13.
    for (auto [codeSize, thickness, labelSize] :
         {Case{std::nullopt, 38, 9}, Case{13, 38, 9}, Case{26, 76, 18}, Case{0, 38, 9}, Case{-4, 38, 9}}) {
        InMemoryUserDefaults defaults;
        if (codeSize)
            defaults.set(AppSettings::codeFontSizeKey, *codeSize);
        EditingTextView view;
        LineNumberRuler ruler(view, defaults);
        EXPECT_DOUBLE_EQ(ruler.thickness(), thickness);
        EXPECT_DOUBLE_EQ(ruler.labelFont().pointSizeF(), labelSize);
        // The thickness is in points, 72 to the inch, and is rounded to whole pixels. At 96 dpi,
        // 38 becomes 38 * 96 / 72 = 50.67, so 51 pixels.
        EXPECT_EQ(ruler.pixelWidth(), std::lround(thickness * ruler.logicalDpiY() / 72.0));
        // The viewport has to start exactly where the ruler ends, or the ruler would cover text or
        // leave a gap.
        EXPECT_EQ(view.viewport()->geometry().left(), view.contentsRect().left() + ruler.pixelWidth());
    }
}

TEST_F(EditorDrawing, RulerFollowsALaterSizeChange) {
    InMemoryUserDefaults defaults;
    EditingTextView view;
    LineNumberRuler ruler(view, defaults);
    defaults.set(AppSettings::codeFontSizeKey, 26);
    // The test calls this itself after storing the size. It must update the thickness, the
    // widget's width and the viewport's left edge together.
    ruler.matchCodeSize();
    EXPECT_DOUBLE_EQ(ruler.thickness(), 76);
    EXPECT_EQ(ruler.width(), ruler.pixelWidth());
    EXPECT_EQ(view.viewport()->geometry().left(), view.contentsRect().left() + ruler.pixelWidth());
}

TEST_F(EditorDrawing, RulerNumbersEachLineOnceAtItsFirstRow) {
    InMemoryUserDefaults defaults;
    EditingTextView view;
    view.setFont(fixedFont());
    view.resize(300, 400);
    LineNumberRuler ruler(view, defaults);
    const QString wrapped = QString(400, QLatin1Char('w'));
    // The final line break opens an empty fourth line, which gets a number too and can be marked
    // as changed.
    view.setPlainText(QStringLiteral("one\n") + wrapped + QStringLiteral("\nthree\n"));
    ruler.setChangedLines({2, 4});
    view.show();

    const auto labels = ruler.visibleLabels();
    // The count is asserted before the indexing below, which would otherwise read past the end.
    ASSERT_EQ(labels.size(), 4u);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(labels[index].number, index + 1);
    EXPECT_FALSE(labels[0].changed);
    EXPECT_TRUE(labels[1].changed);
    EXPECT_TRUE(labels[3].changed);
    // The wrapped line's bar covers all its rows; its number sits on the first.
    const qreal rowHeight = labels[0].bar.height();
    EXPECT_GT(labels[1].bar.height(), 3 * rowHeight);
    EXPECT_LT(labels[1].origin.y(), labels[1].bar.top() + rowHeight);
    // Bars join without a gap, so the third line's bar begins where the wrapped line's last row
    // ends. One pixel of rounding is allowed.
    EXPECT_NEAR(labels[2].bar.top(), labels[1].bar.bottom(), 1);
    // Right-aligned, 6 points before the edge, inside the ruler.
    for (const auto& label : labels) {
        EXPECT_GE(label.origin.x(), 0);
        EXPECT_NEAR(label.bar.right(), ruler.width(), 0.01);
    }
}

TEST_F(EditorDrawing, ALineWhoseFirstRowIsAboveTheViewShowsNoNumberOrBar) {
    InMemoryUserDefaults defaults;
    EditingTextView view;
    view.setFont(fixedFont());
    view.resize(300, 200);
    LineNumberRuler ruler(view, defaults);
    // The second line wraps into far more rows than the view can show, so it still fills the view
    // after its first row has scrolled away.
    view.setPlainText(QStringLiteral("one\n") + QString(3000, QLatin1Char('w')) + QStringLiteral("\nthree"));
    ruler.setChangedLines({1, 2});
    view.show();
    // QPlainTextEdit scrolls by line rows: two rows down puts line 2's first row above the view.
    view.verticalScrollBar()->setValue(3);
    int firstVisible = -1;
    // Returning false ends the walk after the first block, so only the topmost visible one is
    // recorded. Its negative top proves that the block begins above the viewport.
    view.forEachVisibleBlock([&](const QTextBlock& block, const QRectF& bounds) {
        firstVisible = block.blockNumber();
        EXPECT_LT(bounds.top(), 0);
        return false;
    });
    // Block numbers start at 0, so 1 here is the line the ruler calls 2.
    ASSERT_EQ(firstVisible, 1);

    for (const auto& label : ruler.visibleLabels())
        EXPECT_NE(label.number, 2);
    for (const auto& label : ruler.visibleLabels())
        EXPECT_NE(label.number, 1);
}

TEST_F(EditorDrawing, WhitespaceMarksSitOverEverySpaceAndTab) {
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPointSizeF(11);
    // The sample mixes leading, doubled and trailing blanks, a line without any, a no-break space,
    // which must get no mark, and Hebrew, where x falls as the text position grows.
    QString text = QString::fromUtf16(u"a b\tc\n\t  d\nnone\n \u00A0x  y\n\u05D0 \u05D1  \u05D2\n");
    // This long last line has to wrap, so marks on continuation rows are checked as well. The
    // whole text must still fit in the view, because the expected list covers every position.
    for (int word = 0; word < 30; ++word)
        text += QStringLiteral("ab  c\td ");
    for (const QFont& font : {fixedFont(), proportional}) {
        EditingTextView view;
        view.setFont(font);
        view.applyTabWidth(4);
        view.resize(500, 400);
        view.setPlainText(text);
        view.show();

        std::vector<std::pair<char16_t, int>> marks;
        WhitespaceLayoutManager::forEachWhitespace(
            view, view.viewport()->rect(), [&](char16_t character, QPointF at) {
                marks.emplace_back(character, static_cast<int>(std::lround(at.x())));
            });
        std::vector<std::pair<char16_t, int>> expected;
        // Where the layout itself puts each character (the caret would stop at the view's edge).
        for (int position = 0; position < text.size(); ++position) {
            if (text[position] != u' ' && text[position] != u'\t')
                continue;
            const QTextBlock block = view.document()->findBlock(position);
            const int inBlock = position - block.position();
            // cursorToX belongs to one layout line, so the row holding the character is looked up
            // first.
            const QTextLine line = block.layout()->lineForTextPosition(inBlock);
            expected.emplace_back(text[position].unicode(),
                                  static_cast<int>(std::lround(line.cursorToX(inBlock))));
        }
        // Marks are compared pair by pair in text order, so the counts must agree before either
        // list is indexed.
        ASSERT_EQ(marks.size(), expected.size()) << QFontInfo(font).family().toStdString();
        for (std::size_t index = 0; index < marks.size(); ++index) {
            EXPECT_EQ(marks[index].first, expected[index].first) << index;
            EXPECT_NEAR(marks[index].second, expected[index].second, 1) << index;
        }
    }
    // The caret agrees wherever it is not held at the edge.
    EditingTextView view;
    view.setFont(fixedFont());
    view.resize(500, 200);
    view.setPlainText(QStringLiteral("a b\tc"));
    view.show();
    std::vector<int> xs;
    WhitespaceLayoutManager::forEachWhitespace(view, view.viewport()->rect(), [&](char16_t, QPointF at) {
        xs.push_back(static_cast<int>(std::lround(at.x())));
    });
    // In "a b\tc" the space is at position 1 and the tab at 3. A mark is reported at its
    // character's leading edge, which is where a caret before that character stands.
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NEAR(xs[0], caretX(view, 1), 1);
    EXPECT_NEAR(xs[1], caretX(view, 3), 1);
}

TEST_F(EditorDrawing, WhitespaceMarksLookOnlyAtExposedRows) {
    EditingTextView view;
    view.setFont(fixedFont());
    view.resize(300, 200);
    QString longLine;
    // All 50,000 spaces are in one block, so skipping hidden blocks is not enough: the walk must
    // also skip the rows of a block that lie outside the rectangle.
    for (int word = 0; word < 50000; ++word)
        longLine += QStringLiteral("ab ");
    view.setPlainText(longLine);
    view.show();

    int visited = 0;
    WhitespaceLayoutManager::forEachWhitespace(view, view.viewport()->rect(),
                                               [&](char16_t, QPointF) { ++visited; });
    EXPECT_GT(visited, 0);
    // The limit leaves ample room for what a 300 by 200 view can show, yet is far below the total.
    EXPECT_LT(visited, 2000);
}

TEST_F(EditorDrawing, MarksFollowTheFont) {
    EditingTextView view;
    view.setPlainText(QStringLiteral("a b"));
    view.resize(200, 100);
    view.show();
    // Grabbing forces a paint, after which the mark symbols must be present. The second grab must
    // replace them, since they were made for the earlier font.
    view.viewport()->grab();
    ASSERT_TRUE(view.whitespaceMarks().symbols().has_value());
    view.setFont(fixedFont(24));
    view.viewport()->grab();
    EXPECT_EQ(view.whitespaceMarks().symbols()->font, view.font());
}

TEST_F(EditorDrawing, PictureOfRulerMarksAndGuides) {
    InMemoryUserDefaults defaults;
    EditingTextView view;
    view.setFont(fixedFont(10));
    view.setLanguage(SyntaxLanguage::cpp);
    view.applyTabWidth(4);
    view.resize(1180, 300);
    LineNumberRuler ruler(view, defaults);
    // The text combines a leading tab, trailing spaces, spaces followed by a tab, an empty line
    // and a comment long enough to cross a guide, so one picture shows them together.
    view.setPlainText(QStringLiteral("#include <string>\n"
                                     "\n"
                                     "int main() {\n"
                                     "\tstd::string greeting = \"hello\";   \n"
                                     "    if (greeting.empty())\n"
                                     "    \treturn 1;\n"
                                     "    // A comment that runs long enough to cross the first guide at "
                                     "column eighty, and then on to the "
                                     "second one near the right edge.\n"
                                     "    return 0;\n"
                                     "}\n"));
    ruler.setChangedLines({4, 5, 7});
    view.show();

    QDir folder(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/png"));
    // Saving does not create directories, so the folder is made first; mkpath also succeeds when
    // it already exists.
    folder.mkpath(QStringLiteral("."));
    const QString path = folder.filePath(QStringLiteral("EditorRulerWhitespace.png"));
    // The whole view is grabbed, not just its viewport, because the ruler lies beside the
    // viewport. The picture is only saved, not compared with a stored one.
    const QImage picture = view.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
}

} // namespace
