/*
 * Drives a BlockSelector with made-up mouse events over a real terminal view and checks the copied
 * text, the overlay's rectangle and the held rows and columns. Events go to the selector first,
 * and only those it hands back reach the view, so a block drag leaves the view's own selection
 * alone. The clipboard belongs to the whole application, so the fixture puts a known text there
 * before each test. After feeding output that scrolls, a test calls follow() to bring the overlay
 * up to date.
 */
#include "CorvantaUI/Terminal/BlockSelector.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/WidgetVisibility.h"
#include "TerminalTestSupport.h"
#include "TestSupport/TestApplication.h"

#include <QAction>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::cellPoint;
using corvanta::testing::mouseEvent;

namespace {

class BlockSelectorTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and Qt needs the application object before
    // the first widget.
    QApplication& application = corvanta::testing::testApplication(); // before any widget member
    void SetUp() override {
        corvanta::testing::testApplication();
        view.setTerminalDelegate(&program);
        view.show();
        corvanta::testing::sizeGrid(view, 24, 6);
        QApplication::clipboard()->setText("untouched");
    }
    void TearDown() override { view.setTerminalDelegate(nullptr); }

    // Sends the events through the selector first, the way the pane's event filter does, and on to
    // the view when the selector lets them pass.
    void deliver(QMouseEvent event) {
        // A null result means that the selector consumed the event, so the view must not see it.
        if (QMouseEvent* passed = selector.handle(&event)) {
            QApplication::sendEvent(&view, passed);
        }
    }
    void press(QPointF at, Qt::KeyboardModifiers modifiers = Qt::AltModifier) {
        deliver(mouseEvent(QEvent::MouseButtonPress, view, at, Qt::LeftButton, Qt::LeftButton, modifiers));
    }
    void dragTo(QPointF at) {
        // A move is caused by no button; the left one appears only among the buttons held. Only
        // the press names Alt, so the drag has to carry on from a block already begun.
        deliver(mouseEvent(QEvent::MouseMove, view, at, Qt::NoButton, Qt::LeftButton));
    }
    void release(QPointF at) {
        deliver(mouseEvent(QEvent::MouseButtonRelease, view, at, Qt::LeftButton, {}));
    }
    void altDrag(QPointF from, QPointF to) {
        press(from);
        dragTo(to);
        release(to);
    }
    // The pixel rectangle of a block of cells, given by its first cell and its counts, not its
    // last cell: cells(4, 0, 5, 3) covers columns 4 to 8 and rows 0 to 2.
    QRect cells(int column, int row, int columns, int rows) const {
        const QSize cell = view.cellPixelSize();
        return {column * cell.width(), row * cell.height(), columns * cell.width(), rows * cell.height()};
    }
    std::string clipboard() const { return QApplication::clipboard()->text().toStdString(); }

    corvanta::testing::SentBytes program;
    PaneTerminalView view;
    // Declared after the view it refers to, so it is destroyed before it.
    BlockSelector selector{view};
};

} // namespace

TEST_F(BlockSelectorTest, AltDragCopiesTheCellsOfAColumn) {
    // The two characters of the third row are double width and fill columns 4 to 7, as "name"
    // does. The drag takes columns 4 to 8, so only "alpha" fills the block and the other rows lose
    // a trailing blank.
    view.feed("id  name   size\r\n1   alpha  10\r\n2   \xe6\xbc\xa2\xe5\xad\x97   20\r\n3   beta   30");
    altDrag(cellPoint(view, 4.2, 0.5), cellPoint(view, 8.7, 2.5));
    EXPECT_EQ(clipboard(), "name\nalpha\n漢字");
    ASSERT_NE(selector.overlay(), nullptr);
    EXPECT_EQ(selector.overlay()->geometry(), cells(4, 0, 5, 3));
    EXPECT_EQ(selector.heldRows(), BlockSelector::Span(0, 2));
    EXPECT_EQ(selector.heldColumns(), BlockSelector::Span(4, 8));
    EXPECT_FALSE(view.selectionActive()); // the view's own selection saw none of it

    // Replacing the text shows that the copy below writes the block again instead of leaving the
    // first copy in place.
    QApplication::clipboard()->setText("elsewhere");
    QAction copy;
    copy.setObjectName("copy");
    EXPECT_TRUE(view.validateAction(copy));
    view.copy(); // Ctrl+Shift+C copies the block again
    EXPECT_EQ(clipboard(), "name\nalpha\n漢字");
}

TEST_F(BlockSelectorTest, GutterMarksAndSurroundingBlanksAreStripped) {
    view.feed("\xe2\x94\x82 foo\r\n  \xe2\x96\x8e  bar  ");
    // Covers columns 0 to 9 of both rows. The second mark stands behind two blanks, so leading
    // blanks must not keep a mark from being recognised.
    altDrag(cellPoint(view, 0, 0), cellPoint(view, 9.5, 1.5));
    EXPECT_EQ(clipboard(), "foo\nbar");
}

TEST_F(BlockSelectorTest, AClickCopiesOneCellAndBlankCellsCopyNothing) {
    view.feed("xyz");
    press(cellPoint(view, 1.5, 0.5));
    release(cellPoint(view, 1.5, 0.5));
    EXPECT_EQ(clipboard(), "y");
    EXPECT_EQ(selector.overlay()->size(), QSize(0, 0)); // until output moves it

    QApplication::clipboard()->setText("untouched");
    // The block still exists without text: columns 5 to 9 and rows 2 to 4 give an overlay of 5 by
    // 3 cells, while the clipboard is left as it was.
    altDrag(cellPoint(view, 5, 2), cellPoint(view, 9, 4));
    EXPECT_EQ(clipboard(), "untouched");
    ASSERT_NE(selector.overlay(), nullptr);
    EXPECT_EQ(selector.overlay()->geometry(), cells(5, 2, 5, 3));
}

TEST_F(BlockSelectorTest, DraggingPastTheEdgesClampsToTheGrid) {
    view.feed("edge");
    // The grid is 24 by 6. From column 2, row 1, the release beyond the lower left clamps to
    // column 0, row 5: 3 columns and 5 rows.
    altDrag(cellPoint(view, 2, 1), QPointF(-40, view.height() + 50));
    EXPECT_EQ(selector.overlay()->geometry(), cells(0, 1, 3, 5));
    // The release beyond the upper right clamps to column 23, row 0: 22 columns and 2 rows.
    altDrag(cellPoint(view, 2, 1), QPointF(view.width() + 50, -40));
    EXPECT_EQ(selector.overlay()->geometry(), cells(2, 0, 22, 2));
}

TEST_F(BlockSelectorTest, TheRectangleFollowsScrollingOutputUntilItLeaves) {
    // Six lines fill the grid and leave the cursor on the last row, so each further line break
    // scrolls by one row.
    view.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    altDrag(cellPoint(view, 0, 3), cellPoint(view, 1, 4.5));
    ASSERT_EQ(selector.heldRows(), BlockSelector::Span(3, 4));
    view.feed("\r\n\r\n\r\n");
    EXPECT_EQ(view.snapshot().viewportRow, 3);
    selector.follow();
    // The held rows keep their numbers while the viewport moves: with its top at row 3, rows 3 and
    // 4 are drawn at 0 and 1. The next line break leaves only row 4 in sight, and the one after
    // that ends the block.
    EXPECT_EQ(selector.overlay()->geometry(), cells(0, 0, 2, 2));
    view.feed("\r\n");
    selector.follow();
    EXPECT_EQ(selector.overlay()->geometry(), cells(0, 0, 2, 1));
    view.feed("\r\n");
    selector.follow();
    EXPECT_EQ(selector.overlay(), nullptr);
    EXPECT_FALSE(view.selectedBlockText.has_value());
}

TEST_F(BlockSelectorTest, APlainClickOrAMouseSelectionEndsTheBlock) {
    view.feed("one two three");
    altDrag(cellPoint(view, 0, 0), cellPoint(view, 2, 0.5));
    ASSERT_NE(selector.overlay(), nullptr);
    press(cellPoint(view, 5, 0.5), Qt::NoModifier); // passes on to the view
    release(cellPoint(view, 5, 0.5));
    EXPECT_EQ(selector.overlay(), nullptr);

    altDrag(cellPoint(view, 0, 0), cellPoint(view, 2, 0.5));
    ASSERT_NE(selector.overlay(), nullptr);
    // An ordinary selection made without the selector's filter in the way.
    auto press =
        mouseEvent(QEvent::MouseButtonPress, view, cellPoint(view, 4, 0.5), Qt::LeftButton, Qt::LeftButton);
    // These events go around deliver(), so handle() never sees them and the block has to end
    // through the view's own selection.
    QApplication::sendEvent(&view, &press);
    auto move = mouseEvent(QEvent::MouseMove, view, cellPoint(view, 7, 0.5), Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(selector.overlay(), nullptr);
    EXPECT_FALSE(view.selectedBlockText.has_value());
}

TEST_F(BlockSelectorTest, AHiddenPaneStartsNoBlock) {
    QWidget holder;
    view.setParent(&holder);
    holder.show();
    // setParent() hides a widget, so the view has to be shown again.
    view.show();
    view.feed("text");
    altDrag(cellPoint(view, 0, 0), cellPoint(view, 2, 0.5));
    ASSERT_NE(selector.overlay(), nullptr);
    setKeptHidden(holder, true);
    auto event = mouseEvent(QEvent::MouseButtonPress, view, cellPoint(view, 1, 0.5), Qt::LeftButton,
                            Qt::LeftButton, Qt::AltModifier);
    // The press comes back unconsumed even with Alt held, and the block from before the hiding is
    // dropped.
    EXPECT_EQ(selector.handle(&event), &event);
    EXPECT_EQ(selector.overlay(), nullptr);
    // The view is a member of the fixture; left as a child, it would be deleted by the holder's
    // destructor.
    view.setParent(nullptr);
}

TEST_F(BlockSelectorTest, TheOverlayIsDrawnOverTheCells) {
    view.setNativeBackgroundColor(QColor(0x1E, 0x1E, 0x1E));
    view.setNativeForegroundColor(QColor(0xE8, 0xE8, 0xE8));
    view.feed("PID   COMMAND   %CPU\r\n 101  zsh        0.1\r\n 202  claude    12.5\r\n 303  git        2.0");
    altDrag(cellPoint(view, 6, 0.5), cellPoint(view, 13, 3.5));
    EXPECT_EQ(clipboard(), "COMMAND\nzsh\nclaude\ngit");
    // The picture is not compared with anything; the test only requires that it can be written.
    ASSERT_TRUE(view.grab().toImage().save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/BlockSelection.png")));
}
