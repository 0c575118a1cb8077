/*
 * Checks the pane that lists the error log: its empty state, its order, its copy and clear
 * buttons, its handling of outside text and its effect on the unread count. Each test writes to
 * the fixture's log and then looks at the pane's widgets, the clipboard or the log itself. The
 * pane is expected to follow the log directly, as the tests never wait for events between a report
 * and the check.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ErrorLogText.h"
#include "Utility/ErrorsPane.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Holds what a pane is built from. A pane made in a test body is destroyed before these members,
// so the log and the link list outlive it.
class Errors : public ::testing::Test {
protected:
    // Runs before any test body, so the application exists by the time a widget is made.
    Errors() { testApplication(); }

    // isVisible tells the pane whether its window is showing; the widget itself is shown either
    // way. Links are recorded instead of opened.
    std::unique_ptr<ErrorsPane> make(bool isVisible = true) {
        auto pane = std::make_unique<ErrorsPane>(isVisible, log, defaults, [this](const QUrl& url) {
            links.push_back(url.toString().toStdString());
        });
        pane->resize(480, 400);
        pane->show();
        return pane;
    }
    static QString shownText(ErrorsPane& pane) { return pane.textView()->textView()->toPlainText(); }
    // How many failure marks the text holds.
    static int marks(ErrorsPane& pane) {
        // A fragment is a run of text in one format, and an image has a format of its own, so
        // counting image fragments finds the marks that plain text cannot show.
        int count = 0;
        auto* document = pane.textView()->textView()->document();
        for (auto block = document->begin(); block != document->end(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                if (fragment.fragment().charFormat().isImageFormat())
                    ++count;
        return count;
    }

    // The store comes before the defaults that are built on it, as members are initialised in the
    // order they are declared.
    InMemoryUserDefaults store;
    ObservableDefaults defaults{store};
    ErrorLog log;
    std::vector<std::string> links;
};

TEST_F(Errors, AnEmptyLogSaysSoAndDisablesBothButtonsUntilTheNextEntry) {
    auto pane = make();
    EXPECT_TRUE(pane->emptyNotice()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->emptyNotice()->text(), "No messages since the last clear.");
    EXPECT_FALSE(pane->copyButton()->isEnabled());
    EXPECT_FALSE(pane->clearButton()->isEnabled());
    EXPECT_FALSE(pane->textView()->isVisibleTo(pane.get()));

    log.report("first");
    EXPECT_FALSE(pane->emptyNotice()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->copyButton()->isEnabled());
    QTest::mouseClick(pane->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(pane->emptyNotice()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->clearButton()->isEnabled());

    // A note ends the empty state just as an error does, and the text must then hold the new entry
    // alone.
    log.note("second");
    EXPECT_TRUE(shownText(*pane).contains(QStringLiteral("second")));
    EXPECT_FALSE(shownText(*pane).contains(QStringLiteral("first"))) << "cleared entries stay gone";
}

TEST_F(Errors, NewestShowsFirstWhileCopyAllPutsTheOldestFirst) {
    log.report("A failed");
    log.note("B noted");
    log.report("C failed");
    auto pane = make();
    auto text = shownText(*pane);
    ASSERT_LT(text.indexOf(QStringLiteral("C failed")), text.indexOf(QStringLiteral("B noted")));
    ASSERT_LT(text.indexOf(QStringLiteral("B noted")), text.indexOf(QStringLiteral("A failed")));
    EXPECT_EQ(marks(*pane), 2) << "a mark before each error, none before the note";

    // Whatever the clipboard held, an image included, is replaced by the text alone.
    auto* held = new QMimeData;
    // The clipboard takes ownership of this object, so the test does not delete it.
    held->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QApplication::clipboard()->setMimeData(held);
    QTest::mouseClick(pane->copyButton(), Qt::LeftButton);
    const auto& entries = log.entries();
    QString expected;
    // A blank line goes between entries, with none before the first or after the last.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (index > 0)
            expected += QStringLiteral("\n\n");
        expected += ErrorLogText::timeText(entries[index].date) + QLatin1Char(' ') +
                    QString::fromStdString(entries[index].message);
    }
    // The expected text is built from the log's own order, so its two ends are checked to prove
    // that the oldest entry really comes first.
    EXPECT_TRUE(expected.startsWith(ErrorLogText::timeText(entries[0].date) + QStringLiteral(" A failed")));
    EXPECT_TRUE(expected.endsWith(QStringLiteral(" C failed")));
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasImage());
}

TEST_F(Errors, OutsideTextShowsAsTextAndLinksGoOnlyToTheOpener) {
    // If the markup were interpreted, the tags would vanish from the plain text and the image
    // would add a second mark.
    log.report("gh: <img src=\"file:///etc/passwd\"><b>bold</b> see https://example.com/run/1");
    auto pane = make();
    auto text = shownText(*pane);
    EXPECT_TRUE(text.contains(QStringLiteral("<img src=\"file:///etc/passwd\"><b>bold</b>")))
        << text.toStdString();
    EXPECT_EQ(marks(*pane), 1) << "only the failure mark is an image";
    auto* browser = pane->textView()->textView();
    EXPECT_TRUE(browser->isReadOnly());
    // With openLinks off the text browser does not follow a click itself; it just emits
    // anchorClicked, which is emitted by hand here and must reach the recorder once.
    EXPECT_FALSE(browser->openLinks());
    emit browser->anchorClicked(QUrl(QStringLiteral("https://example.com/run/1")));
    EXPECT_EQ(links, std::vector<std::string>{"https://example.com/run/1"});
}

TEST_F(Errors, TheLogIsReadWhileTheWindowShowsItAndOnlyThen) {
    log.report("before");
    auto pane = make(true);
    EXPECT_EQ(log.unreadErrorCount(), 0) << "read as soon as it is shown";
    log.report("while shown");
    EXPECT_EQ(log.unreadErrorCount(), 0);
    // The flag stands for the window's visibility, so entries pile up as unread although the pane
    // widget is still shown.
    pane->setWindowVisible(false);
    log.report("while hidden");
    log.report("and another");
    EXPECT_EQ(log.unreadErrorCount(), 2);
    pane->setWindowVisible(true);
    EXPECT_EQ(log.unreadErrorCount(), 0);

    // Ids keep counting after a clear, so a new entry is unread until seen.
    pane->setWindowVisible(false);
    // Clearing while hidden checks that the read position does not swallow the next entry: one
    // report afterwards must count as one unread.
    log.clear();
    log.report("after clear");
    EXPECT_EQ(log.unreadErrorCount(), 1);
    pane->setWindowVisible(true);
    EXPECT_EQ(log.unreadErrorCount(), 0);

    // The old pane was last told its window is visible and would mark the new entry read at once,
    // so it goes first.
    pane.reset();
    log.report("unseen");
    auto hidden = make(false);
    EXPECT_EQ(log.unreadErrorCount(), 1) << "a pane in a hidden window reads nothing";
}

} // namespace
} // namespace corvanta::testing
