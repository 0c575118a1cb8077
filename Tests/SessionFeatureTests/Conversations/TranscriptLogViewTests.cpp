/*
 * Checks how the transcript reader turns entries into row widgets: the markup each role gets, the
 * text shown for no entries, and the building of older rows as the reader scrolls up. Entries go
 * in through the constructor, and rows() reads the resulting widgets back from the layout, so
 * order and count are checked on what is laid out. The long-conversation test relies on numbered()
 * for predictable text and roles. Each test calls testApplication() first, because Qt needs an
 * application object before a widget is made.
 */
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUI/RichText/ProseText.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "SessionFeature/Conversations/TranscriptLogView.h"
#include "TestSupport/TestApplication.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Role = TranscriptEntry::Role;

// Roles alternate from a user message at index 0, so even numbers are user text and odd ones
// assistant text. numbered(500) therefore ends with 498 from the user and 499 from the assistant,
// which the scrolling test counts on.
std::vector<TranscriptEntry> numbered(std::size_t count) {
    std::vector<TranscriptEntry> entries;
    for (std::size_t index = 0; index < count; ++index)
        entries.push_back(TranscriptEntry{static_cast<std::int64_t>(index),
                                          index % 2 ? Role::assistant : Role::user,
                                          "message " + std::to_string(index)});
    return entries;
}

// The rows built, top to bottom, as the reader's layout holds them.
std::vector<QWidget*> rows(const TranscriptLogView& view) {
    std::vector<QWidget*> found;
    auto* layout = view.widget()->layout();
    // widget() is null for spacers, and a widget without the transcriptRole property is no entry
    // row. Both are skipped, so the result can be compared with builtCount().
    for (int index = 0; index < layout->count(); ++index)
        if (auto* row = layout->itemAt(index)->widget(); row && row->property("transcriptRole").isValid())
            found.push_back(row);
    return found;
}

TEST(TranscriptLogViewTest, EachRoleIsDrawnItsOwnWay) {
    testApplication();
    struct Case {
        const char* name;
        TranscriptEntry entry;
        QString role;
        QString shown; // the label's text, or empty for a rendered assistant row
    };
    // User rows are rich text, so the source's own markup must arrive escaped. Tool rows are plain
    // text, where <b>x</b> stays as typed and a line break becomes a space to hold the row to one
    // line.
    const std::vector<Case> cases{
        {"user text is escaped and bold behind the marker",
         {0, Role::user, "Fix <img src=x> & go"},
         "user",
         "<b><span style=\"color:#0a84ff\">❯ </span>Fix &lt;img src=x&gt; &amp; go</b>"},
        {"a tool line stays on one line",
         {1, Role::tool, "Bash: npm test\nnpm run lint"},
         "tool",
         "⚙ Bash: npm test npm run lint"},
        {"a tool's markup is plain text", {2, Role::tool, "Read: <b>x</b>"}, "tool", "⚙ Read: <b>x</b>"},
        {"assistant text is Markdown",
         {3, Role::assistant, "**Done** with [link](https://a.example)"},
         "assistant",
         ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TranscriptLogView view(std::vector<TranscriptEntry>{test.entry});
        auto built = rows(view);
        // This has to be an ASSERT, since front() on an empty vector is undefined.
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built.front()->property("transcriptRole").toString(), test.role);
        if (test.role == "assistant") {
            EXPECT_TRUE(qobject_cast<MarkdownText*>(built.front()));
            // Its prose is selectable, and a link in it goes to the reader's owner.
            auto* prose = built.front()->findChild<ProseText*>();
            ASSERT_TRUE(prose);
            EXPECT_TRUE(prose->textInteractionFlags() & Qt::TextSelectableByMouse);
            QSignalSpy links(&view, &TranscriptLogView::linkActivated);
            // The signal is emitted directly instead of clicking on the link, so this covers only
            // the forwarding from the prose to the view and the conversion from string to QUrl.
            emit prose->linkActivated(QStringLiteral("https://a.example"));
            ASSERT_EQ(links.count(), 1);
            EXPECT_EQ(links[0][0].toUrl(), QUrl("https://a.example"));
            // The checks below treat the row itself as a ProseText and compare it with shown,
            // which is left empty for assistant rows.
            continue;
        }
        auto* label = qobject_cast<ProseText*>(built.front());
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), test.shown);
        EXPECT_EQ(label->textFormat(), test.role == "user" ? Qt::RichText : Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(label->wordWrap(), test.role == "user");
    }
}

TEST(TranscriptLogViewTest, NoEntriesReadsEmptyTranscript) {
    testApplication();
    TranscriptLogView view(std::vector<TranscriptEntry>{});
    auto* empty = view.findChild<QLabel*>(QStringLiteral("emptyTranscript"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "Empty transcript.");
    // The placeholder label does not count as a built row.
    EXPECT_EQ(view.builtCount(), 0u);
}

TEST(TranscriptLogViewTest, ALongConversationOpensAtItsEndAndBuildsOlderRowsOnTheWayUp) {
    testApplication();
    TranscriptLogView view(numbered(500));
    view.resize(480, 300);
    // No events have been processed yet, so these rows were built synchronously, before the view
    // was shown.
    EXPECT_EQ(view.builtCount(), TranscriptLogView::firstRows);
    view.show();
    // The rows made before it showed appear with it, not a turn of the event loop later.
    for (auto* row : rows(view))
        EXPECT_TRUE(row->isVisible());
    auto* bar = view.verticalScrollBar();
    // The scroll range is settled by layout work in the event loop. Asking for a maximum above 0
    // matters because a fresh bar has value and maximum both at 0 and would pass as being at its
    // end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000));
    auto built = rows(view);
    ASSERT_FALSE(built.empty());
    // The last entries are built, a screenful and room to scroll up, far from all of them; the newest user
    // message is the one before the last row.
    const auto opened = view.builtCount();
    // There must be at least a quarter of a viewport to scroll through: for a viewport 300 pixels
    // high that is 75 pixels.
    EXPECT_GE(bar->maximum(), view.viewport()->height() / 4);
    EXPECT_LT(opened, 100u);
    ASSERT_EQ(built.size(), opened);
    auto* lastUser = qobject_cast<ProseText*>(built[built.size() - 2]);
    ASSERT_TRUE(lastUser);
    EXPECT_TRUE(lastUser->text().contains("message 498"));

    // Scrolling to the top asks for the batch before; the rows in view stay where they were.
    auto* oldestBuilt = built.front();
    bar->setValue(bar->minimum());
    // With the bar at 0, a row's y is also its distance from the top of the viewport. Rows added
    // above raise y, and the bar must rise by as much: if y goes from 10 to 910, the value must
    // become 900 to leave the row at 10.
    const int shownAt = oldestBuilt->y();
    // Equality means that reaching the top once brings one batch, not a run of them. The size
    // check further down confirms that the count has not grown since.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.builtCount() == opened + TranscriptLogView::batchSize; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return oldestBuilt->y() - bar->value() == shownAt; }, 5000))
        << oldestBuilt->y() << " " << bar->value() << " " << shownAt;
    EXPECT_GT(bar->value(), bar->minimum());
    // The rows are in file order: the user messages' numbers rise from top to bottom.
    built = rows(view);
    ASSERT_EQ(built.size(), opened + TranscriptLogView::batchSize);
    // Starting below 0 lets message 0 pass the first comparison as well.
    int last = -1;
    for (auto* row : built)
        if (auto* label = qobject_cast<ProseText*>(row)) {
            // A user row's text ends in "message 498</b>". The part after the last space is
            // "498</b>", and removing the closing tag leaves the number. Assistant rows are no
            // ProseText, so the cast above passes over them.
            auto number = label->text().section(QLatin1Char(' '), -1).remove(QStringLiteral("</b>")).toInt();
            EXPECT_GT(number, last);
            last = number;
        }
    EXPECT_EQ(last, 498);
}

// The same view is pictured twice, so the dark picture also shows whether a palette change reaches
// rows that are already built. Events are processed before each snapshot to let pending layout and
// style work finish.
TEST(TranscriptLogViewTest, Pictures) {
    testApplication();
    TranscriptLogView view(std::vector<TranscriptEntry>{
        {0, Role::user, "Why does the cart total go negative?"},
        {1, Role::assistant, "Looking at **cart.js**:\n\n```js\nlet total = 0;\n```\n\n- one\n- two"},
        {2, Role::tool, "Bash: npm test -- --grep 'cart totals never go below zero when discounts stack up'"},
        {3, Role::assistant, "Fixed: the discount is applied once. See [the notes](https://example.com)."},
    });
    view.resize(520, 360);
    view.show();
    QCoreApplication::processEvents();
    snapshot(view, QStringLiteral("transcript-log"));
    view.setPalette(darkPalette());
    QCoreApplication::processEvents();
    snapshot(view, QStringLiteral("transcript-log-dark"));
}

} // namespace
