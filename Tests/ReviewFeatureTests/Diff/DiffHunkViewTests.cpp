// The hunk view: copies and drags without gutters, gutter clicks, height for width, and a picture.

#include "ReviewFeature/Diff/DiffFileView.h"
#include "ReviewFeature/Diff/DiffHunkClipboard.h"
#include "ReviewFeature/Diff/DiffHunkTextView.h"
#include "ReviewFeatureTests/Diff/DiffTestSupport.h"
#include "TestSupport/TestApplication.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using K = DiffLine::Kind;

// Three lines of 15 units: a 12-unit gutter and "aaa", "bbb", "ccc".
const QString threeLines = "  10   12   aaa\n"
                           "  11      - bbb\n"
                           "       13 + ccc";

TEST(HunkClipboard, SelectionsOverCodeAndGuttersGiveTheCodeOnly) {
    struct Case {
        const char* name;
        qsizetype start;
        qsizetype end;
        QString copied;
    };
    // Lines start at 0, 16 and 32 and their code at 12, 28 and 44; the end is exclusive. From 13
    // to 45 that leaves "aa", the whole of "bbb" and one "c". A line feed inside the selection is
    // kept even when the text around it is gutter, and an end of 400 stops at the text's 47 units.
    const std::vector<Case> cases{
        {"middle of line one to middle of line three", 13, 45, "aa\nbbb\nc"},
        {"whole text", 0, threeLines.size(), "aaa\nbbb\nccc"},
        {"wholly inside a gutter", 2, 9, ""},
        {"a line feed, a line and the next gutter", 15, 40, "\nbbb\n"},
        {"gutter to the end of its line", 18, 32, "bbb\n"},
        {"empty", 14, 14, ""},
        {"beyond the text", 40, 400, "ccc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffHunkClipboard::stripped(threeLines, c.start, c.end, 12), c.copied) << c.name;
}

TEST(HunkClipboard, AWiderGutterOfOneLineIsLeftOutWhole) {
    const QString text = "9999   12   x\n"
                         "10000    3   y"; // the second gutter is 13 units
    // The list gives each line its own gutter width. The call after it uses 12 for both lines, so
    // the last space of the 13-unit gutter stays in front of "y".
    EXPECT_EQ(DiffHunkClipboard::stripped(text, 0, text.size(), {12, 13}, 12), "x\ny");
    EXPECT_EQ(DiffHunkClipboard::stripped(text, 0, text.size(), 12), "x\n y");
}

DiffHunk sampleViewHunk() {
    // Each code text has 9 units, so with its gutter and line feed a line takes 22. Lines start at
    // 0, 22, 44 and 66, which the selection offsets in the tests below depend on.
    return DiffHunk{10,
                    12,
                    {{K::context, "let a = 1"},
                     {K::deletion, "let b = 2"},
                     {K::addition, "let c = 3"},
                     {K::context, "let d = 4"}}};
}

// A hunk view as the file view builds it, with the toggles it receives.
struct ShownHunk {
    DiffFileView file = fileView("main.swift", {sampleViewHunk()});
    std::vector<DiffSelection> toggles;
    DiffHunkTextView* view = nullptr;

    ShownHunk() {
        // The lambda captures `this`, so a `ShownHunk` must stay where it was built and must not
        // be copied or moved.
        file.toggle = [this](const DiffSelection& selection) { toggles.push_back(selection); };
        view = file.selectableHunk(0, file.file.hunks[0]);
        // The height comes from the view's own answer for this width, so the whole hunk fits. `at`
        // gives document coordinates without a scroll offset, and they match the viewport only
        // while nothing is scrolled.
        view->resize(500, view->heightForWidth(500));
        view->show();
    }
    // The view has no parent and is deleted here, before the members are destroyed, so `file` and
    // `toggles` outlive it.
    ~ShownHunk() { delete view; }

    // A point in the viewport on line `line`, `column` characters from its start (a fraction allowed).
    QPoint at(int line, double column) const {
        // Adding half a character aims at the middle of a column rather than its edge, where
        // rounding could pick the neighbour. The y value is the middle of the block, so this suits
        // lines that fit on one row.
        auto block = view->document()->findBlockByNumber(line);
        auto rect = view->document()->documentLayout()->blockBoundingRect(block);
        double space = QFontMetricsF(file.codeFont).horizontalAdvance(u' ');
        return QPoint(int(rect.left() + (column + 0.5) * space), int(rect.center().y()));
    }

    // Positions count a line feed as one unit, as in the plain text. The cursor is a separate
    // object, so the view's selection changes only with `setTextCursor`.
    void select(int from, int to) const {
        QTextCursor cursor(view->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
};

class HunkView : public ::testing::Test {
protected:
    // Qt needs an application object before a widget is created.
    void SetUp() override { testApplication(); }
};

TEST_F(HunkView, CopyLeavesTheGuttersBehindAndAnEmptySelectionLeavesTheClipboard) {
    ShownHunk shown;
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    shown.select(16, 16); // caret only
    shown.view->copy();
    EXPECT_EQ(clipboard->text(), "before");

    // Unit 16 is the "a" after "let " on line one, and 44 + 12 + 3 is just past "let" on line
    // three.
    shown.select(16, 44 + 12 + 3); // from "a = 1" of line one into line three's code
    shown.view->copy();
    EXPECT_EQ(clipboard->text(), "a = 1\nlet b = 2\nlet");
    // An HTML form would let a rich text editor paste the gutters and colours that the plain text
    // leaves out.
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());

    // Unlike a bare caret, this selection isn't empty, so the copy does replace the clipboard,
    // with an empty text.
    shown.select(1, 8); // inside the first gutter only
    shown.view->copy();
    EXPECT_EQ(clipboard->text(), "");
}

class DragSource : public DiffHunkTextView {
public:
    using DiffHunkTextView::createMimeDataFromSelection;
};

TEST_F(HunkView, ADragCarriesTheSameTextAsACopy) {
    ShownHunk shown;
    // The selection covers the full text with its gutters, so the expected result shows that they
    // are removed when the drag data is made.
    shown.select(0, shown.view->plainHunk().size());
    std::unique_ptr<QMimeData> data(static_cast<DragSource*>(shown.view)->createMimeDataFromSelection());
    EXPECT_EQ(data->text(), "let a = 1\nlet b = 2\nlet c = 3\nlet d = 4");
    EXPECT_FALSE(data->hasHtml());
}

TEST_F(HunkView, AGutterClickTogglesAChangedLineAndKeepsTheSelection) {
    struct Case {
        const char* name;
        int line;
        double column;
        std::vector<DiffSelection> toggles;
        bool selectionKept;
    };
    // Columns 0 to 8 hold the numbers, 10 the marker and 12 onwards the code. Only a gutter click
    // on an added or deleted line is taken as a toggle; the other clicks act as ordinary ones and
    // drop the selection.
    const std::vector<Case> cases{
        {"number of an added line", 2, 8, {{0, 2}}, true},
        {"marker of a deleted line", 1, 10, {{0, 1}}, true},
        {"number of a context line", 0, 2, {}, false},
        {"code of a changed line", 2, 14, {}, false},
    };
    for (const auto& c : cases) {
        // A new view for each row keeps the toggles and the selection of one row out of the next.
        ShownHunk shown;
        shown.select(13, 20);
        QTest::mouseClick(shown.view->viewport(), Qt::LeftButton, {}, shown.at(c.line, c.column));
        EXPECT_EQ(shown.toggles, c.toggles) << c.name;
        auto cursor = shown.view->textCursor();
        EXPECT_EQ(cursor.selectionStart() == 13 && cursor.selectionEnd() == 20, c.selectionKept) << c.name;
    }
}

TEST_F(HunkView, TwoClicksToggleTwiceAndARebuiltTextKeepsTheCaret) {
    ShownHunk shown;
    shown.select(30, 33);
    QTest::mouseClick(shown.view->viewport(), Qt::LeftButton, {}, shown.at(1, 3));
    QTest::mouseDClick(shown.view->viewport(), Qt::LeftButton, {}, shown.at(1, 3));
    // Only a lower bound, because a simulated double click consists of several mouse events. Each
    // toggle must still name the same line.
    EXPECT_GE(shown.toggles.size(), 2u);
    for (auto& toggle : shown.toggles)
        EXPECT_EQ(toggle, (DiffSelection{0, 1}));

    // The screen rebuilds the text with the line selected: only colours change, the caret stays.
    shown.file.selections = {{0, 1}};
    // Passing the existing view rebuilds the text in place. Replacing the document's content
    // outright would reset the cursor and lose the range from 30 to 33.
    shown.file.selectableHunk(0, shown.file.file.hunks[0], shown.view);
    EXPECT_EQ(shown.view->textCursor().selectionStart(), 30);
    EXPECT_EQ(shown.view->textCursor().selectionEnd(), 33);
}

TEST_F(HunkView, HeightForWidthMatchesTheShownTextAtSeveralWidths) {
    auto file = fileView("main.swift");
    // Only the line of 300 characters has to wrap at the narrow widths, so it drives the
    // differences in height.
    DiffHunk hunk{1, 1, {{K::context, "short"}, {K::addition, std::string(300, 'w')}, {K::deletion, "x"}}};
    file.file.hunks = {hunk};
    std::unique_ptr<DiffHunkTextView> view(file.selectableHunk(0, hunk));
    // In Qt, -1 means that no height follows from the width.
    EXPECT_EQ(view->heightForWidth(0), -1);
    EXPECT_EQ(view->heightForWidth(-5), -1);

    int previous = std::numeric_limits<int>::max();
    // The widths must stay in rising order: each height is compared with the previous one, and
    // wider text can't need more rows.
    for (int width : {150, 300, 600, 1200, 5000}) {
        int height = view->heightForWidth(width);
        EXPECT_GT(height, 0) << width;
        EXPECT_LE(height, previous) << width;
        previous = height;
        view->resize(width, height);
        view->show();
        // Compares the predicted height with the real layout once the view has that size; a
        // mismatch would cut off the last row or leave a gap.
        EXPECT_NEAR(view->document()->size().height(), height, 1.0) << width;
        // Asking again after the view has been shown proves that the answer doesn't depend on its
        // current size.
        EXPECT_EQ(view->heightForWidth(width), height) << width;
    }
    // The loop would accept a constant height, so this requires that wrapping really changes it.
    EXPECT_GT(view->heightForWidth(150), view->heightForWidth(5000));

    // The long line wraps with its continuation under the code column.
    view->resize(300, view->heightForWidth(300));
    auto block = view->document()->findBlockByNumber(1);
    // Stops the test before `lineAt(1)` is read from a line that didn't wrap.
    ASSERT_GT(block.layout()->lineCount(), 1);
    // The first row starts at 0 because its gutter is made of characters; the rows after it have
    // none and are indented by the gutter's width.
    EXPECT_NEAR(block.layout()->lineAt(0).x(), 0, 0.5);
    EXPECT_NEAR(block.layout()->lineAt(1).x(), file.gutterWidth(), 0.5);
}

TEST_F(HunkView, HostileLinesKeepOneBlockPerLineAndCopyBackWhole) {
    // Qt's text documents treat a carriage return and U+2029 as paragraph breaks and U+2028 as a
    // line break. Inserted as they are, they would split a diff line, and block numbers would no
    // longer match line indexes.
    const std::vector<std::string> contents{"tab\there",
                                            "cr\rinside",
                                            "ls\xE2\x80\xA8ps\xE2\x80\xA9",
                                            "bidi \xE2\x80\xAE"
                                            "cba",
                                            "nul\x01\x7F",
                                            "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB emoji",
                                            "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D rtl",
                                            std::string(5000, 'z')};
    DiffHunk hunk{1, 1, {}};
    for (auto& content : contents)
        hunk.lines.push_back({K::addition, content});
    auto file = fileView("main.swift", {hunk});
    std::unique_ptr<DiffHunkTextView> view(file.selectableHunk(0, hunk));
    view->resize(400, view->heightForWidth(400));
    EXPECT_EQ(view->document()->blockCount(), static_cast<int>(contents.size()));
    // With automatic direction the Hebrew line would run right to left, as digits and the plus
    // sign don't set a direction, and its gutter would move to the other side.
    for (int index = 0; index < static_cast<int>(contents.size()); ++index)
        EXPECT_EQ(view->document()->findBlockByNumber(index).blockFormat().layoutDirection(),
                  Qt::LeftToRight);
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    view->setTextCursor(cursor);
    QStringList expected;
    for (auto& content : contents)
        expected << QString::fromStdString(content);
    // The comparison is exact, so whatever the document holds in place of a special character, the
    // copied code must contain the original one.
    EXPECT_EQ(view->selectedCode(), expected.join(u'\n'));
}

TEST_F(HunkView, PictureOfAHunk) {
    // The lines mix tabs, trailing spaces, an empty deletion and one text too long for the width,
    // to show how each is drawn.
    DiffHunk hunk{41,
                  41,
                  {{K::context, "func total(of items: [Item]) -> Int {"},
                   {K::deletion, "    var sum = 0\t// running"},
                   {K::addition, "    var sum: Int = 0  "},
                   {K::addition,
                    "\tlet label = \"items\" // a long comment that wraps past the right edge of the view"},
                   {K::context, "    for item in items { sum += item.count }"},
                   {K::deletion, ""},
                   {K::context, "    return sum"}}};
    auto file = fileView("Sources/Total.swift", {hunk});
    file.selections = {{0, 2}};
    // The upper-case query still marks the lower-case "sum", so the picture shows find marks on
    // plain, deleted and selected lines.
    file.findRanges = [](const QString& line) { return DiffFind::findRanges(line, "SUM"); };
    std::unique_ptr<DiffHunkTextView> view(file.selectableHunk(0, hunk));
    // A fixed palette keeps the colours independent of the desktop theme.
    view->setPalette(lightPalette());
    const int width = 560;
    view->resize(width, view->heightForWidth(width));
    QImage image(view->size(), QImage::Format_ARGB32);
    // A new `QImage` has undefined pixels, and the check of the unpainted edge below relies on
    // this white.
    image.fill(Qt::white);
    view->render(&image);
    const QString folder = QStringLiteral(CORVANTA_TEST_BINARY_DIR) + "/png";
    // `save` doesn't create folders, so the path must exist first; `mkpath` also succeeds when it
    // already does.
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(folder + "/DiffHunkView.png"));

    // The added line's band ends with its text: the right edge of that line stays unpainted.
    auto block = view->document()->findBlockByNumber(2);
    auto rect = view->document()->documentLayout()->blockBoundingRect(block);
    EXPECT_EQ(image.pixelColor(width - 3, int(rect.center().y())), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(2, int(rect.center().y())), QColor(Qt::white)); // the gutter band
}

} // namespace
