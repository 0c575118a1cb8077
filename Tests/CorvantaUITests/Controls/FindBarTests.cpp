// The shared find bar without a pause, over a plain text view: every match marked, the marks following
// edits of the text, a cap on the marks for a huge number of matches, and Return past the cap.

#include "CorvantaUI/Controls/FindBar.h"
#include "TestSupport/TestApplication.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(FindBar, MarksEveryMatchAndFollowsChangesOfTheText) {
    corvanta::testing::testApplication();
    QPlainTextEdit view;
    view.setPlainText("Moon, moon and honeymoon");
    FindBar bar(FindBar::target(view), std::nullopt);
    bar.open();
    QTest::keyClicks(bar.field(), "moon");
    ASSERT_EQ(bar.marks().size(), 3);
    EXPECT_EQ(bar.marks()[0].cursor.selectionStart(), 0); // case does not matter
    EXPECT_EQ(bar.marks()[2].cursor.selectionStart(), 20);
    EXPECT_EQ(view.extraSelections().size(), 3);
    EXPECT_EQ(view.textCursor().selectedText(), "Moon");

    view.appendPlainText("moonlight");
    bar.refreshMarks();
    EXPECT_EQ(bar.marks().size(), 4);
    bar.close();
    EXPECT_TRUE(view.extraSelections().isEmpty());
}

TEST(FindBar, AHugeNumberOfMatchesIsMarkedOnlyUpToTheCap) {
    corvanta::testing::testApplication();
    QPlainTextEdit view;
    const auto count = static_cast<qsizetype>(FindBar::markedMatchLimit) + 50;
    view.setPlainText(QString(count, u'a'));
    FindBar bar(FindBar::target(view), std::nullopt);
    bar.open();
    QTest::keyClicks(bar.field(), "a");
    EXPECT_EQ(static_cast<std::size_t>(bar.marks().size()), FindBar::markedMatchLimit);
    // Finding goes on past the last marked match and wraps around.
    QTextCursor last = view.textCursor();
    last.setPosition(static_cast<int>(count) - 2);
    last.setPosition(static_cast<int>(count) - 1, QTextCursor::KeepAnchor);
    view.setTextCursor(last);
    QTest::keyClick(bar.field(), Qt::Key_Return);
    EXPECT_EQ(view.textCursor().selectionStart(), count - 1);
    QTest::keyClick(bar.field(), Qt::Key_Return);
    EXPECT_EQ(view.textCursor().selectionStart(), 0);
    QTest::keyClick(bar.field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.textCursor().selectionStart(), count - 1);
}

} // namespace
