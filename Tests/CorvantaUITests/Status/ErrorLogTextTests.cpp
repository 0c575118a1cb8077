/*
 * Checks how ErrorLogText turns log entries into a QTextDocument: the order of entries, the
 * failure mark, and the styling of repository names, code spans and links. The helpers flatten a
 * document into runs of equally formatted text, so a test can look up a piece of text and inspect
 * its format. The snapshot test then paints such a document in a light and a dark palette and
 * looks for the expected colours among the pixels.
 */
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Status/ErrorLogText.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextFragment>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;

namespace {

struct Run {
    QString text;
    QTextCharFormat format;
};

// Qt splits a block into fragments wherever the character format changes, so a word styled on its
// own comes out as a run of its own.
std::vector<Run> runs(const QTextDocument& document) {
    std::vector<Run> result;
    for (auto block = document.begin(); block != document.end(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            result.push_back({it.fragment().text(), it.fragment().charFormat()});
    return result;
}

// Matches the whole run, so finding "app" already proves that the name is formatted apart from the
// text around it. The result points into the given vector, which has to outlive it; null means no
// such run.
const Run* find(const std::vector<Run>& all, const QString& text) {
    for (const auto& run : all)
        if (run.text == text)
            return &run;
    return nullptr;
}

// Every entry gets the same instant, so only the id and the position in the list tell which one is
// newer.
ErrorLog::Entry entry(std::int64_t id, std::string message, bool isError,
                      std::optional<std::string> repository = std::nullopt) {
    return ErrorLog::Entry{id, Date::fromUtc(2025, 3, 4, 15, 7, 9), std::move(message), isError,
                           std::move(repository)};
}

} // namespace

TEST(ErrorLogText, ShowsTheNewestFirstWithTheFailureMarkOnErrorsOnly) {
    application();
    // The entries go in oldest first, as the log keeps them, and the document has to reverse them.
    auto document = ErrorLogText::attributed({entry(1, "A", false), entry(2, "B", true)},
                                             ErrorLogText::Fonts::system(), QPalette());
    QStringList blocks;
    for (auto block = document->begin(); block != document->end(); block = block.next())
        blocks << block.text();
    ASSERT_EQ(blocks.size(), 3); // B, the blank line, A
    EXPECT_TRUE(blocks[0].endsWith(QStringLiteral(" B")));
    // Qt stores an inline image as one object replacement character, so the mark can be found in
    // the plain text.
    EXPECT_EQ(blocks[0].front(), QChar::ObjectReplacementCharacter);
    EXPECT_TRUE(blocks[1].isEmpty());
    EXPECT_TRUE(blocks[2].endsWith(QStringLiteral(" A")));
    EXPECT_FALSE(blocks[2].contains(QChar::ObjectReplacementCharacter));

    auto all = runs(*document);
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.front().format.isImageFormat());
    EXPECT_EQ(all.front().format.toolTip(), QStringLiteral("Failure"));
    // No entries must give a truly empty document, without a leftover separator line.
    EXPECT_TRUE(ErrorLogText::attributed({}, ErrorLogText::Fonts::system(), QPalette())->isEmpty());
}

TEST(ErrorLogText, StylesRepositoryCodeSpansAndWebLinks) {
    application();
    ErrorLogText::Fonts fonts = ErrorLogText::Fonts::system();
    auto document = ErrorLogText::attributed(
        {entry(1, "app: `fix`: see https://example.com/x or mailto:me@example.com and a lone ` tick", true,
               "app")},
        fonts, QPalette());
    auto all = runs(*document);

    auto* name = find(all, QStringLiteral("app"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->format.font().bold());
    // Found without its backticks, which shows that the code span's delimiters were removed and
    // not just styled.
    auto* branch = find(all, QStringLiteral("fix"));
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->format.font().family(), fonts.name.family());
    auto* link = find(all, QStringLiteral("https://example.com/x"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->format.isAnchor());
    EXPECT_EQ(link->format.anchorHref(), QStringLiteral("https://example.com/x"));
    // The mail address is expected inside a longer run of ordinary text, so it is searched for by
    // content instead of by exact match. Only the web address becomes a link.
    for (const auto& run : all) {
        if (run.text.contains(QStringLiteral("mailto"))) {
            EXPECT_FALSE(run.format.isAnchor());
        }
    }
    EXPECT_TRUE(document->toPlainText().endsWith(QStringLiteral("and a lone ` tick")));
    EXPECT_FALSE(document->toPlainText().contains(QStringLiteral("`fix`")));
}

TEST(ErrorLogText, TimesUseTheLocaleWithSeconds) {
    auto date = Date::fromUtc(2025, 3, 4, 15, 7, 9);
    auto english = ErrorLogText::timeText(date, QLocale(QLocale::English, QLocale::UnitedStates));
    auto german = ErrorLogText::timeText(date, QLocale(QLocale::German, QLocale::Germany));
    // Hour and minutes are matched by shape alone, because a time zone can shift them; the seconds
    // stay 09 under any offset of whole minutes. The German form needs two hour digits and no AM
    // or PM.
    EXPECT_TRUE(english.contains(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}:09\\s?[AP]M$"))))
        << english.toStdString();
    EXPECT_TRUE(german.contains(QRegularExpression(QStringLiteral("^\\d{2}:\\d{2}:09$"))))
        << german.toStdString();
}

TEST(ErrorLogText, Snapshot) {
    application();
    std::vector<ErrorLog::Entry> entries{
        entry(1, "GitHub is answering again after 2 minutes; pull request state is refreshing.", false),
        entry(2, "app: `fix-login`: `git push` failed (1): rejected, see https://github.com/o/app/pull/4",
              true, "app"),
        entry(3, "Pull requests for app: HTTP 404 (not read again since)", true)};
    for (bool dark : {false, true}) {
        QTextBrowser view;
        // The same palette goes to the view, which paints the background, and to the text, whose
        // colours are chosen when the document is built.
        QPalette palette = dark ? corvanta::testing::darkPalette() : QPalette();
        view.setPalette(palette);
        auto document = ErrorLogText::attributed(entries, ErrorLogText::Fonts::system(), palette);
        // QTextEdit does not take ownership of a document it is given. Making the view its parent
        // before release() hands the document over, so it is deleted with the view.
        document->setParent(&view);
        view.setDocument(document.release());
        view.resize(560, 200);
        auto picture = corvanta::testing::snapshot(view, dark ? QStringLiteral("error-log-dark")
                                                              : QStringLiteral("error-log-light"));
        // Each entry's text, the failure marks in red and the link in the link colour.
        auto* layout = view.document()->documentLayout();
        // Block rectangles are in document coordinates. Adding the viewport's offset gives
        // positions in the picture, which is right only while the view is not scrolled.
        QPoint origin = view.viewport()->mapTo(&view, QPoint(0, 0));
        QColor base = palette.color(QPalette::Base);
        for (auto block = view.document()->begin(); block.isValid(); block = block.next()) {
            auto area = layout->blockBoundingRect(block).toAlignedRect().translated(origin);
            // The separator lines between entries have no text, so nothing would be found there.
            if (block.text().isEmpty())
                continue;
            EXPECT_GT(corvanta::testing::pixelsUnlike(picture, area, base), 20) << block.text().toStdString();
        }
        // Entries 2 and 3 are failures and only entry 2 has a web address, so both colours must
        // turn up somewhere in the view.
        EXPECT_GT(corvanta::testing::pixelsLike(picture, view.rect(), InterfaceColors::red(palette), 8), 20);
        EXPECT_GT(corvanta::testing::pixelsLike(picture, view.rect(), palette.color(QPalette::Link), 8), 20);
    }
}
