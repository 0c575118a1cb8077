/*
 * Follows launch narration from the LaunchProgress model to the LaunchProgressView that displays
 * it. Calls to begin() and report() build a list of timed steps, the model signals the change, and
 * the view shows the steps with the elapsed time and moving dots. Most view tests pass a chosen
 * moment to refresh() instead of waiting, so the expected seconds and dots are exact; a few run
 * the event loop because the real clock or thread delivery is what they check. InlineMarkdown,
 * which turns step markup into HTML, is tested here as well.
 */
#include "CorvantaUI/Status/InlineMarkdown.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUI/Status/Spinner.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QLabel>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::processEventsUntil;

namespace {

// Leaves out each step's start time, which differs on every run, so that whole lists can be
// compared.
std::vector<std::pair<int, std::string>> steps(const LaunchProgress& progress) {
    std::vector<std::pair<int, std::string>> result;
    for (const auto& step : progress.steps())
        result.emplace_back(step.id, step.text);
    return result;
}

using Steps = std::vector<std::pair<int, std::string>>;

} // namespace

TEST(LaunchProgress, BeginStartsANewNarrationAndReportAddsSteps) {
    application();
    auto progress = LaunchProgress::make();
    // A report without a begin() is kept as step 0 but opens no generation, so the count stays 0.
    progress->report("stray");
    EXPECT_EQ(steps(*progress), (Steps{{0, "stray"}}));
    EXPECT_EQ(progress->generation(), 0);

    progress->begin("A");
    progress->report("B");
    EXPECT_EQ(steps(*progress), (Steps{{0, "A"}, {1, "B"}}));
    EXPECT_EQ(progress->generation(), 1);
    // Starting again drops the earlier steps, numbers from 0 again and raises the generation,
    // which is how two narrations with the same ids can be told apart.
    progress->begin("C");
    EXPECT_EQ(steps(*progress), (Steps{{0, "C"}}));
    EXPECT_EQ(progress->generation(), 2);
}

TEST(LaunchProgress, TheReporterNarratesFromAnyThreadAndKeepsTheNarrationAlive) {
    auto& app = application();
    auto progress = LaunchProgress::make();
    std::weak_ptr<LaunchProgress> weak = progress;
    progress->begin("Naming the branch");
    auto reporter = progress->reporter();
    // From here the reporter alone keeps the narration alive.
    progress.reset();
    ASSERT_FALSE(weak.expired());

    std::vector<bool> onMain;
    // The connection names no context object, so the lambda runs on whichever thread emits the
    // signal. An emission from the worker would therefore be recorded as false. The temporary
    // shared pointer is gone after this statement and does not prolong the narration's life.
    QObject::connect(weak.lock().get(), &LaunchProgress::changed,
                     [&] { onMain.push_back(QThread::currentThread() == app.thread()); });
    bool finished = false;
    // The worker holds its own copy of the reporter, and the lambda is mutable so that it can let
    // go of that copy before it finishes.
    std::thread worker([&, reporter]() mutable {
        reporter("Creating worktree `x`");
        reporter("Starting the agent");
        reporter = nullptr;
        // The flag is set through the main thread's event queue, so a plain bool is written and
        // read on one thread only. It is posted after both reports, and the test expects their
        // steps to have arrived by the time it runs.
        QMetaObject::invokeMethod(
            &app, [&] { finished = true; }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));
    worker.join();
    auto narration = weak.lock();
    ASSERT_TRUE(narration);
    EXPECT_EQ(steps(*narration),
              (Steps{{0, "Naming the branch"}, {1, "Creating worktree `x`"}, {2, "Starting the agent"}}));
    // Two entries for two reports: begin() ran before the connection was made and is not counted.
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
    // The worker's copy is already gone, so dropping this pointer and the test's own reporter must
    // leave no owner. A narration that still lived would be held by something else.
    narration.reset();
    reporter = nullptr;
    EXPECT_TRUE(weak.expired());
}

TEST(LaunchProgressView, TheWaitingFormCountsFromWhenItAppearedWithCyclingDots) {
    application();
    std::unique_ptr<LaunchProgressView> view(LaunchProgressView::waiting("Opening", "the agent"));
    auto start = view->appearedAt();
    // Seconds are rounded down, and the number of dots is that whole second modulo 3, plus one:
    // 0.2 gives one dot, 2.5 reads "2s" with three, and 3.0 is back to one.
    const std::vector<std::pair<double, std::pair<QString, QString>>> ticks{
        {0.2, {"0s", "Waiting on the agent."}},
        {1.0, {"1s", "Waiting on the agent.."}},
        {2.5, {"2s", "Waiting on the agent..."}},
        {3.0, {"3s", "Waiting on the agent."}},
    };
    for (const auto& [seconds, expected] : ticks) {
        view->refresh(start.adding(seconds));
        EXPECT_EQ(view->elapsedText(), expected.first) << seconds;
        EXPECT_EQ(view->stepTexts(), QStringList{expected.second}) << seconds;
    }
}

TEST(LaunchProgressView, OnlyTheLastStepHasDots) {
    application();
    auto progress = LaunchProgress::make();
    std::unique_ptr<LaunchProgressView> view(LaunchProgressView::narration("Starting", progress));
    // With no steps yet the time counts from when the view appeared, so 1.5 seconds reads "1s".
    view->refresh(view->appearedAt().adding(1.5));
    EXPECT_TRUE(view->stepTexts().isEmpty()); // the header alone
    EXPECT_EQ(view->elapsedText(), QStringLiteral("1s"));

    progress->begin("one");
    progress->report("two");
    progress->report("three");
    auto start = progress->steps().front().startedAt;
    auto third = progress->steps().back().startedAt;
    // One second after the last step began gives two dots. The moment is taken from that step
    // itself, so time spent between the calls above cannot change the result.
    view->refresh(third.adding(1));
    auto texts = view->stepTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], QStringLiteral("one"));
    EXPECT_EQ(texts[1], QStringLiteral("two"));
    EXPECT_EQ(texts[2], QStringLiteral("three.."));
    EXPECT_EQ(view->elapsed(start.adding(42.9)), QStringLiteral("42s"));

    // A new last step takes over the dots: "three" loses them, and "four" starts with one at its
    // own start time.
    progress->report("four");
    view->refresh(progress->steps().back().startedAt);
    texts = view->stepTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[2], QStringLiteral("three"));
    EXPECT_EQ(texts[3], QStringLiteral("four."));
}

TEST(LaunchProgressView, ANewNarrationRestartsTheTimeline) {
    application();
    auto progress = LaunchProgress::make();
    progress->begin("first");
    std::unique_ptr<LaunchProgressView> view(LaunchProgressView::narration("Starting", progress));
    auto appeared = view->appearedAt();
    // Waits for the clock to move past the first moment. Otherwise both narrations could start at
    // the same reading, and the strict comparison below would fail.
    ASSERT_TRUE(processEventsUntil([&] { return Date::now() > appeared; }));
    progress->begin("second");
    EXPECT_GT(view->appearedAt(), appeared);
    // Nothing calls refresh() here, so the new step has to reach the view through the model's
    // change signal.
    EXPECT_EQ(view->stepTexts(), QStringList{"second."});
}

// A view built and never shown (a placeholder of a page not yet visited) must not wake every second.
TEST(LaunchProgressView, TheClockRunsOnlyWhileTheViewShows) {
    application();
    struct Case {
        const char* name;
        // Returns a new view without an owner; the loop puts it in a unique_ptr at once.
        std::function<LaunchProgressView*()> make;
        bool ticksWhenShown;
    };
    const std::vector<Case> cases{
        {"narration", [] { return LaunchProgressView::narration("Starting", LaunchProgress::make()); }, true},
        {"waiting", [] { return LaunchProgressView::waiting("Opening", "the agent"); }, true},
        {"spinner", [] { return LaunchProgressView::spinner("Loading"); }, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<LaunchProgressView> view(test.make());
        // The timer is looked up by object name. The spinner form has one too, but must leave it
        // stopped, as it shows no time.
        auto* clock = view->findChild<QTimer*>("clock");
        ASSERT_NE(clock, nullptr);
        EXPECT_FALSE(clock->isActive());
        view->show();
        EXPECT_EQ(clock->isActive(), test.ticksWhenShown);
        view->hide();
        EXPECT_FALSE(clock->isActive());
        // Shown a second time to prove that hiding only pauses the clock.
        view->show();
        EXPECT_EQ(clock->isActive(), test.ticksWhenShown);
    }
}

// A waiting view that is hidden stops its clock, and counts on from the right time when shown again. A
// view kept shown beside it tells when the clock would have ticked.
TEST(LaunchProgressView, AHiddenViewStopsItsClockUntilItShowsAgain) {
    application();
    // Made first, so that its clock would tick before the shown one's.
    std::unique_ptr<LaunchProgressView> hidden(LaunchProgressView::waiting("Opening", "the agent"));
    std::unique_ptr<LaunchProgressView> shown(LaunchProgressView::waiting("Opening", "the agent"));
    hidden->show();
    shown->show();
    hidden->hide();
    const QString stopped = hidden->elapsedText();
    ASSERT_EQ(stopped, "0s");

    // Two seconds on the shown view's clock: the hidden one would have ticked at least once meanwhile.
    ASSERT_TRUE(processEventsUntil([&] { return shown->elapsedText() == "2s"; }));
    EXPECT_EQ(hidden->elapsedText(), stopped);

    hidden->show();
    // No events are processed between show() and this check, so showing the view must itself
    // update the time and not wait for the next tick.
    EXPECT_NE(hidden->elapsedText(), stopped);
}

TEST(LaunchProgressView, StepsUseTheInterfaceCalloutFont) {
    application();
    InMemoryUserDefaults defaults;
    // Sets the interface size 4 points above its default. The callout style has a size of its own
    // and is expected to grow by the same 4 points.
    defaults.set("interfaceFontSize", UserDefaults::Value(InterfaceStyle::defaultPointSize() + 4));
    auto progress = LaunchProgress::make();
    progress->begin("Creating worktree");
    std::unique_ptr<LaunchProgressView> view(LaunchProgressView::narration("Starting", progress));
    // The settings arrive after the labels were made, so they have to reach existing labels too.
    // The view is declared after the settings and is therefore destroyed before them.
    view->setFontSettings(&defaults);
    auto labels = view->findChildren<QLabel*>();
    // The accessible name is compared because a label's text may be HTML. Only its beginning is
    // matched, as the last step can carry dots.
    auto step = std::find_if(labels.begin(), labels.end(), [](QLabel* label) {
        return label->accessibleName().startsWith("Creating worktree");
    });
    ASSERT_NE(step, labels.end());
    EXPECT_DOUBLE_EQ((*step)->font().pointSizeF(), preferredFont(TextStyle::callout).pointSize + 4);
}

TEST(InlineMarkdown, RendersInlineMarkupAndLeavesTheRestAsWritten) {
    // Markup counts only where it is clearly meant: asterisks with spaces around them, underscores
    // inside a word, a single backtick and block syntax such as "# " stay as typed. Double
    // backticks let a code span contain a backtick, and a backslash keeps an asterisk literal.
    // Angle brackets and ampersands are escaped, so a message cannot add HTML of its own. The
    // surrounding pre-wrap style is what keeps double spaces visible.
    const std::vector<std::pair<QString, QString>> cases{
        {"Creating `wt/x` now", "Creating <code>wt/x</code> now"},
        {"a *b* and **c**", "a <i>b</i> and <b>c</b>"},
        {"snake_case_name", "snake_case_name"},
        {"a lone ` tick", "a lone ` tick"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"# not a heading", "# not a heading"},
        {"1. not a list", "1. not a list"},
        {"<b>&", "&lt;b&gt;&amp;"},
        {"\\*kept\\*", "*kept*"},
        {"``a ` b``", "<code>a ` b</code>"},
        {"two  spaces", "two  spaces"},
    };
    for (const auto& [text, inner] : cases)
        EXPECT_EQ(InlineMarkdown::html(text), "<span style=\"white-space: pre-wrap\">" + inner + "</span>")
            << text.toStdString();
}

TEST(LaunchProgressView, Snapshot) {
    application();
    auto progress = LaunchProgress::make();
    progress->begin("Naming the branch for *fix the login page*");
    progress->report("Creating worktree `corvanta/fix-login` from `main`");
    progress->report("Writing the prompt");
    progress->report("Starting `claude` in its pane");
    for (bool dark : {false, true}) {
        std::unique_ptr<LaunchProgressView> view(
            LaunchProgressView::narration("Starting Claude Code", progress));
        if (dark)
            view->setPalette(corvanta::testing::darkPalette());
        // Fills the view with the palette's window colour, the very colour the pixel checks below
        // treat as empty.
        view->setAutoFillBackground(true);
        view->resize(640, 260);
        // Fixes the moment at one second into the last step, so its dots are the same in every
        // picture.
        view->refresh(progress->steps().back().startedAt.adding(1));
        auto picture =
            corvanta::testing::snapshot(*view, dark ? "launch-progress-dark" : "launch-progress-light");
        // The title, the time and every step are drawn, each in its own place.
        QColor background = view->palette().color(QPalette::Window);
        auto labels = view->findChildren<QLabel*>();
        // Title, time and four steps: one from begin() and three from report().
        ASSERT_EQ(labels.size(), 6);
        for (auto* label : labels)
            EXPECT_GT(corvanta::testing::pixelsUnlike(picture, corvanta::testing::areaIn(*label, *view),
                                                      background),
                      10)
                << label->text().toStdString();
        auto* spinner = view->findChild<Spinner*>();
        ASSERT_NE(spinner, nullptr);
        EXPECT_GT(
            corvanta::testing::pixelsUnlike(picture, corvanta::testing::areaIn(*spinner, *view), background),
            5);
    }
    std::unique_ptr<LaunchProgressView> spinner(LaunchProgressView::spinner("Loading pull requests"));
    spinner->setAutoFillBackground(true);
    spinner->resize(300, 120);
    auto picture = corvanta::testing::snapshot(*spinner, "launch-progress-spinner");
    QColor background = spinner->palette().color(QPalette::Window);
    // The casts give both parts one type, which the initializer list needs to be deduced.
    for (QWidget* part : {static_cast<QWidget*>(spinner->findChild<Spinner*>()),
                          static_cast<QWidget*>(spinner->findChild<QLabel*>())}) {
        ASSERT_NE(part, nullptr);
        EXPECT_GT(
            corvanta::testing::pixelsUnlike(picture, corvanta::testing::areaIn(*part, *spinner), background),
            5);
    }
}
