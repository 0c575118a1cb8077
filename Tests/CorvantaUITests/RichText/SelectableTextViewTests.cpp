/*
 * Drives a SelectableTextView through its text browser and find field, checking what a text update
 * may disturb and what it must keep. Selection and search results are both read from the browser's
 * text cursor, so a find match is itself a selection that the next update has to preserve. Each
 * test makes the application object first, because Qt widgets cannot be built without one.
 */
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "TestSupport/TestApplication.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

void select(QTextBrowser* view, int from, int to) {
    auto cursor = view->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
}

} // namespace

TEST(SelectableTextView, KeepsTheSelectionWhileItFits) {
    corvanta::testing::testApplication();
    SelectableTextView view({});
    view.setText("<b>error</b>: something failed in a long message");
    // Positions count rendered characters, not markup: "error: " takes 0 to 6, so 7 to 16 is
    // "something".
    select(view.textView(), 7, 16);
    view.setText("<b>error</b>: something failed in a long message");
    EXPECT_EQ(view.textView()->textCursor().selectedText(), "something");
    // The selection is kept by position, not by words, so 7 to 16 now covers "another t".
    view.setText("<b>error</b>: another thing failed");
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 7);
    EXPECT_EQ(view.textView()->textCursor().selectionEnd(), 16);
    select(view.textView(), 20, 26);
    // The new text has 5 characters, so a selection at 20 to 26 no longer fits and is dropped.
    view.setText("short");
    EXPECT_FALSE(view.textView()->textCursor().hasSelection());
    EXPECT_EQ(view.textView()->toPlainText(), "short");
    EXPECT_TRUE(view.textView()->isReadOnly());
}

TEST(SelectableTextView, LinksGoToTheRouting) {
    corvanta::testing::testApplication();
    std::vector<QUrl> opened;
    SelectableTextView view([&](const QUrl& url) { opened.push_back(url); });
    view.setText("<a href=\"https://example.invalid/pr/1\">pull request</a>");
    // Emitting the browser's own signal stands in for a click, which would depend on where the
    // link is laid out.
    emit view.textView()->anchorClicked(QUrl("https://example.invalid/pr/1"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.invalid/pr/1"));
    // The view did not navigate itself.
    EXPECT_TRUE(view.textView()->toPlainText().contains("pull request"));
}

TEST(SelectableTextView, FindsAsTheUserTypesAndWrapsAround) {
    corvanta::testing::testApplication();
    SelectableTextView view({});
    view.setText("first error, second Error, third error");
    auto* bar = view.findField()->parentWidget();
    EXPECT_TRUE(bar->isHidden());
    view.showFindBar();
    EXPECT_FALSE(bar->isHidden());
    QTest::keyClicks(view.findField(), "err");
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 6);
    // Refining the query has to grow the match at 6, not move on to the next one.
    QTest::keyClicks(view.findField(), "or");
    EXPECT_EQ(view.textView()->textCursor().selectedText(), "error");
    QTest::keyClick(view.findField(), Qt::Key_Return);
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 20); // case-insensitive
    // The matches start at 6, 20 and 33: the first Return goes to 33, the second past the end and
    // back to 6.
    QTest::keyClick(view.findField(), Qt::Key_Return);
    QTest::keyClick(view.findField(), Qt::Key_Return);
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 6); // wrapped
    // An equal update keeps the match and the query.
    view.setText("first error, second Error, third error");
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 6);
    EXPECT_EQ(view.findField()->text(), "error");
    QTest::keyClicks(view.findField(), "s");
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 6); // no match leaves the selection
    QTest::keyClick(view.findField(), Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
}
