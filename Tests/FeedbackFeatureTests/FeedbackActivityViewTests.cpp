// The activity section: the log newest first, times of day in the locale's form, the status and the
// last result cut with their whole texts as help.

#include "CorvantaUITests/Support/TestApplication.h"
#include "FeedbackFeature/Status/FeedbackActivityView.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "FeedbackFeature/Widgets/LineLimitedLabel.h"
#include "FeedbackFeatureTests/PicturePanel.h"

#include <QDateTime>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// 21:05:07 today in the local time zone.
Date eveningTime() {
    // Built from local wall-clock time, so it reads 21:05:07 in whatever zone the test runs.
    const QDateTime local(QDate(2026, 3, 4), QTime(21, 5, 7), Qt::LocalTime);
    return Date::fromSeconds(static_cast<double>(local.toSecsSinceEpoch()));
}

// Gives every entry the same date, so the order shown can only come from the entries' places in
// the log, which is filled oldest first.
PullRequestAutomation withLog(std::vector<std::string> messages, Date date = eveningTime()) {
    PullRequestAutomation record("/r", 0, "local:/w");
    std::vector<FeedbackActivity> log;
    for (auto& message : messages)
        log.push_back(FeedbackActivity::made(message, date));
    record.activityLog = std::move(log);
    return record;
}

// Collects the message texts in the order of the view's rows, leaving out the time labels.
std::vector<QString> messages(const FeedbackActivityView& view) {
    std::vector<QString> shown;
    for (auto [time, message] : view.rows())
        shown.push_back(message->text());
    return shown;
}

TEST(FeedbackActivityViewTest, TimeOfDayInTwelveAndTwentyFourHourLocales) {
    struct Case {
        const char* locale;
        QString starts;
        bool hasMarker;
    };
    // 21:05:07 becomes 9:05:07 with a marker on a twelve-hour clock. Only the start is compared,
    // since what follows the digits differs between locales.
    const std::vector<Case> cases{
        {"en_US", "9:05:07", true},
        {"de_DE", "21:05:07", false},
        {"en_GB", "21:05:07", false},
        {"ja_JP", "21時05分07秒", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        const QString shown = FeedbackActivityView::timeOfDay(eveningTime(), locale);
        EXPECT_TRUE(shown.startsWith(c.starts)) << shown.toStdString();
        EXPECT_EQ(shown.contains(locale.pmText()), c.hasMarker) << shown.toStdString();
        EXPECT_FALSE(shown.contains("2026")) << "no date";
        const QString zone = QDateTime(QDate(2026, 3, 4), QTime(21, 5, 7)).timeZoneAbbreviation();
        // An empty abbreviation has to be skipped, because every string contains the empty string
        // and the check would fail for no reason.
        EXPECT_FALSE(!zone.isEmpty() && shown.contains(zone)) << "no zone: " << shown.toStdString();
        // The letter t stands for the time zone in Qt's formats; checking the format covers
        // machines whose zone has no abbreviation.
        EXPECT_FALSE(FeedbackActivityView::timeFormat(locale).contains('t'));
    }
}

TEST(FeedbackActivityViewTest, TheLogShowsNewestFirstWithoutLimit) {
    application();
    InMemoryUserDefaults defaults;
    struct Case {
        const char* name;
        // Optional, so that a record that never had a log is tested apart from one whose log is
        // empty; both must show the placeholder.
        std::optional<std::vector<std::string>> log;
        std::vector<QString> shown;
    };
    std::vector<std::string> hundred;
    std::vector<QString> hundredShown;
    // Stored as entry 0 to entry 99 and expected as entry 99 down to entry 0, so both a cap on the
    // rows and a wrong order would show.
    for (int index = 0; index < 100; ++index)
        hundred.push_back("entry " + std::to_string(index));
    for (int index = 99; index >= 0; --index)
        hundredShown.push_back(QString("entry %1").arg(index));
    const std::vector<Case> cases{
        {"no log", std::nullopt, {}},
        {"an empty log", std::vector<std::string>{}, {}},
        {"three entries of one time keep the reverse of their order",
         std::vector<std::string>{"A", "B", "C"},
         {"C", "B", "A"}},
        {"a hundred entries", hundred, hundredShown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PullRequestAutomation record("/r", 0, "local:/w");
        if (c.log)
            record = withLog(*c.log);
        FeedbackActivityView view(record, defaults);
        // The view is neither shown nor unfolded here, so the rows must exist from construction
        // on.
        EXPECT_EQ(messages(view), c.shown);
        // The placeholder label exists only when there are no rows; otherwise the pointer is null,
        // which is why its text is checked behind a condition.
        EXPECT_EQ(view.emptyLogLabel() != nullptr, c.shown.empty());
        if (view.emptyLogLabel()) {
            EXPECT_EQ(view.emptyLogLabel()->text(), "No activity yet");
        }
        EXPECT_EQ(view.nextTriggerLabel()->text().toStdString(), record.nextTrigger());
    }
}

TEST(FeedbackActivityViewTest, FoldingKeepsTheStatusAndLastResult) {
    application();
    InMemoryUserDefaults defaults;
    // The message looks like markup and holds a line break, to prove below that it is shown
    // literally and whole.
    auto record = withLog({"Sent <img src=x> findings\nto the agent"});
    record.isAutomatic = true;
    // Both texts are far longer than their labels can show, so the cutting checked further down
    // really happens.
    record.pending = std::string(200, 's');
    record.lastResult = std::string(600, 'r');
    PicturePanel panel(false, 320);
    auto* view = panel.add(new FeedbackActivityView(record, defaults));
    // A widget reports itself visible only when its ancestors are shown, so the panel must be
    // shown before any visibility check.
    panel.panel.show();
    EXPECT_FALSE(view->isExpanded()) << "starts folded";
    EXPECT_FALSE(view->content()->isVisible());
    EXPECT_TRUE(view->statusLabel()->isVisible());
    // Stops the test here, since the pointer is null for a record without a last result and is
    // used right after.
    ASSERT_NE(view->lastResultLabel(), nullptr);
    EXPECT_TRUE(view->lastResultLabel()->isVisible());

    view->disclosure()->click();
    EXPECT_TRUE(view->isExpanded());
    EXPECT_TRUE(view->content()->isVisible());
    auto [time, message] = view->rows().at(0);
    // With Qt's automatic format the img tag could be taken for rich text and vanish from the
    // message.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), "Sent <img src=x> findings\nto the agent");
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(time->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The status and the last result are cut to one and two lines, with the whole texts as help.
    processEventsUntil([] { return true; });
    const auto status = view->statusLabel();
    EXPECT_EQ(status->fullText().toStdString(), record.pending);
    EXPECT_EQ(status->toolTip().toStdString(), record.pending);
    EXPECT_FALSE(status->text().contains('\n'));
    // The drawn text is shorter than the one given, while fullText and the tool tip above still
    // hold all 200 characters.
    EXPECT_LT(status->text().size(), status->fullText().size());
    const auto last = view->lastResultLabel();
    EXPECT_EQ(last->toolTip().toStdString(), record.lastResult);
    // Two lines mean exactly one line break, and the ellipsis at the end shows that the rest was
    // cut.
    EXPECT_EQ(last->text().count('\n'), 1) << last->text().toStdString();
    EXPECT_TRUE(last->text().endsWith(QChar(0x2026)));

    view->disclosure()->click();
    EXPECT_FALSE(view->content()->isVisible());
    // The last result sits outside the folding content, so folding again must not hide it.
    EXPECT_TRUE(view->lastResultLabel()->isVisible());

    FeedbackActivityView quiet(PullRequestAutomation("/r", 0, "local:/w"), defaults);
    EXPECT_EQ(quiet.lastResultLabel(), nullptr) << "no last result, no line";
}

TEST(LineLimitedLabelTest, CutsToItsLines) {
    application();
    QFont font;
    const QString words = "one two three four five six seven eight nine ten eleven twelve";
    // Measured with the font under test, so about three of the twelve words fit on a line whatever
    // font the machine has.
    const int width = QFontMetrics(font).horizontalAdvance("one two three ");
    const QString one = LineLimitedLabel::limited(words, font, width, 1);
    EXPECT_FALSE(one.contains('\n'));
    EXPECT_TRUE(one.endsWith(QChar(0x2026)));
    const QString two = LineLimitedLabel::limited(words, font, width, 2);
    EXPECT_EQ(two.count('\n'), 1);
    // Only the first two words are required, which leaves room for where exactly the line breaks.
    EXPECT_TRUE(two.startsWith("one two"));
    // Text that fits comes back unchanged, with no ellipsis and no break, and an empty text stays
    // empty.
    EXPECT_EQ(LineLimitedLabel::limited("short", font, 400, 2), "short");
    EXPECT_EQ(LineLimitedLabel::limited("", font, 400, 2), "");
}

TEST(FeedbackActivityPictures, ExpandedWithLog) {
    InMemoryUserDefaults defaults;
    // Every pass builds a new record, panel and view, so nothing of the light picture carries over
    // into the dark one.
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto record = withLog({"Feedback loop started", "Local review found 3 findings",
                               "Sent 3 findings to the agent; it is working on round 1 of 2 and will commit "
                               "its changes when done"});
        record.isAutomatic = true;
        record.lastResult = "Pushed 4f2a91c: fixed the three local findings and the failing unit test";
        PicturePanel panel(dark);
        auto* view = panel.add(new FeedbackActivityView(record, defaults));
        // The view starts folded, so it must be unfolded before rendering for the log to be in the
        // picture.
        view->setExpanded(true);
        panel.render(QStringLiteral("FeedbackActivity"), dark);
        // The only check made here on the view itself: one row for each of the three log entries.
        EXPECT_EQ(view->rows().size(), 3U);
    }
}

} // namespace
} // namespace corvanta::testing
