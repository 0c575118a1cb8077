// Renders the schedules page and the editor sheet into the build folder's "png" folder, in light and
// dark, for looking at: "schedules-page-<theme>.png" (daily, weekly and monthly prompts, one paused,
// one with a last error, one starting), "schedules-empty-<theme>.png" and
// "schedule-sheet-<frequency>-<theme>.png".

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Schedules/ScheduledPromptRow.h"
#include "DashboardFeatureTests/Schedules/SchedulesPageRig.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::DefaultLocale;
using testing::SchedulesPageRig;

// Renders the page and the sheet to pictures, once per theme, and checks a few colours and
// visibilities along the way. The bool parameter picks the theme: true sets the dark palette,
// false a default one. The locale is fixed first so that dates read the same on each machine, and
// it is put back when the fixture is destroyed. The palette is saved while the members are built,
// replaced in SetUp before a test creates its widgets, and restored in TearDown, since it belongs
// to the whole application. Tests call settle before taking a picture, so that the layouts have
// reached their final heights.
struct SchedulesPictures : ::testing::TestWithParam<bool> {
    DefaultLocale locale{"en_US"};
    QPalette before = QApplication::palette();
    SchedulesPageRig f;
    std::string repo = f.repository("corvanta");

    void SetUp() override { QApplication::setPalette(GetParam() ? testing::darkPalette() : QPalette()); }
    void TearDown() override { QApplication::setPalette(before); }
    QString theme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

TEST_P(SchedulesPictures, PageWithPromptsInEveryState) {
    // A copy of the starting time, so that the times below and the later jump all count from the
    // same moment.
    auto clock = f.schedule.clock;
    auto daily = f.prompt("Nightly dependency update", repo);
    daily.prompt =
        "Update the dependencies to their latest compatible versions, run the tests and open a pull "
        "request that lists what changed and why.";
    daily.nextRun = clock.adding(60);
    // Exactly one day before the next run: -86340 seconds against +60.
    daily.lastRun = clock.adding(-86400 + 60);
    daily.lastSession = "corvanta-nightly";
    auto weekly = f.prompt("Weekly cleanup", repo);
    weekly.prompt = "Remove dead code.";
    weekly.schedule.frequency = PromptSchedule::Frequency::weekly;
    weekly.agent = AgentKind::codexCLI;
    weekly.nextRun = clock.adding(3 * 86400);
    // The last error set below has to win over this run time in the row's status line.
    weekly.lastRun = clock.adding(-4 * 86400);
    weekly.lastError = "The agent exited as soon as it started";
    auto monthly = f.prompt("Monthly report", repo);
    monthly.prompt = "Summarise last month's merged pull requests.";
    monthly.schedule.frequency = PromptSchedule::Frequency::monthly;
    monthly.nextRun = clock.adding(20 * 86400);
    auto paused = f.prompt("Paused triage", repo);
    paused.prompt = "Label new issues.";
    paused.isEnabled = false;
    // The prompt keeps a next run although it is disabled, so the picture shows how the paused
    // line replaces a date.
    paused.nextRun = clock.adding(86400);
    f.store({daily, weekly, monthly, paused});
    f.showRepositories({repo});
    // Keeps the daily run in its starting state while the picture is taken; release ends it at the
    // bottom of the test.
    f.schedule.holding = true;
    auto& view = f.makeView();
    view.resize(620, 640);
    view.show();

    // At 120 seconds only the daily prompt, due at 60, is overdue. The others are a day or more
    // away.
    f.schedule.clock = clock.adding(120);
    auto pass = f.model().runDue();
    // Waits for this very prompt and not for just any run, because the picture is meant to show
    // its row starting.
    ASSERT_TRUE(testing::processEventsUntil([&] { return f.model().runningID() == daily.id; }));
    f.settle();
    ASSERT_EQ(view.rows().size(), 4u);
    auto picture = testing::snapshot(view, QStringLiteral("schedules-page-") + theme());

    // The last error is drawn red, the paused line and the note in the secondary colour.
    QColor background = view.palette().color(QPalette::Window);
    for (auto* row : view.rows()) {
        if (row->promptID() == weekly.id) {
            // Checks the drawn picture and not just the palette, so the error must really appear
            // in the label's area. The threshold asks for more than 20 pixels.
            EXPECT_GT(testing::pixelsTowards(picture, testing::areaIn(*row->statusLabel(), view),
                                             InterfaceColors::red(view.palette()), background),
                      20);
        }
        if (row->promptID() == paused.id) {
            EXPECT_EQ(row->nextLabel()->palette().color(QPalette::WindowText),
                      InterfaceColors::secondaryLabel(view.palette()));
        }
    }
    // The held run is let go and awaited while the view and the rig still exist, so nothing is
    // left running when they are destroyed.
    f.schedule.release();
    testing::await(std::move(pass));
}

TEST_P(SchedulesPictures, EmptyPage) {
    // Nothing is stored and the sidebar is empty, so the page has no repository to choose and
    // shows its panel.
    auto& view = f.makeView();
    view.resize(620, 500);
    view.show();
    f.settle();
    EXPECT_TRUE(view.emptyPanel()->isVisible());
    testing::snapshot(view, QStringLiteral("schedules-empty-") + theme());
}

TEST_P(SchedulesPictures, SheetForEachFrequency) {
    for (auto frequency : PromptSchedule::allFrequencies) {
        auto prompt = f.prompt("Nightly dependency update", repo);
        prompt.prompt =
            "Update the dependencies to their latest compatible versions.\nRun the tests.\nOpen a "
            "pull request.";
        prompt.schedule.frequency = frequency;
        // The weekday and the day are set for each frequency, yet their pickers may appear only
        // for weekly and monthly, as checked at the end of the loop.
        prompt.schedule.weekday = 6;
        prompt.schedule.day = 15;
        prompt.schedule.timeZoneIdentifier = "Europe/Berlin";
        ScheduledPromptEditor sheet(f.model(), testing::fixedChoices, prompt, f.defaults);
        if (frequency == PromptSchedule::Frequency::monthly) {
            // The failed write's message, as a failed Save shows it.
            f.schedule.blockWrites();
            // Saving before the sheet is shown leaves its error in place for the picture. Only the
            // monthly sheet does this, so the others are pictured without an error.
            sheet.save();
            // Writes are opened again at once, because the rig is shared by all turns of the loop.
            f.schedule.unblockWrites();
            // The sheet is not on screen yet, so isVisible would be false; isVisibleTo tells
            // whether the label will appear with it.
            ASSERT_TRUE(sheet.errorLabel()->isVisibleTo(&sheet));
        }
        sheet.show();
        f.settle();
        // The frequency's raw value in lower case becomes part of the name, so each sheet gets its
        // own picture, such as "schedule-sheet-monthly-dark".
        std::string word(rawValue(frequency));
        auto name = QStringLiteral("schedule-sheet-") + QString::fromStdString(word).toLower() +
                    QLatin1Char('-') + theme();
        testing::snapshot(sheet, name);
        EXPECT_EQ(sheet.weekdayPicker()->isVisible(), frequency == PromptSchedule::Frequency::weekly);
        EXPECT_EQ(sheet.dayPicker()->isVisible(), frequency == PromptSchedule::Frequency::monthly);
    }
}

// The parameter becomes the suffix of the test name, so a failure says which theme it belongs to.
INSTANTIATE_TEST_SUITE_P(Themes, SchedulesPictures, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace corvanta
