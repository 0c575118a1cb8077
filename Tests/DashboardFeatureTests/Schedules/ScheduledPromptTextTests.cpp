// The words of the schedules page and the editor sheet: weekday names, dates, folder names and what
// a row says about its prompt's runs.

#include "DashboardFeature/Schedules/ScheduledPromptText.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

namespace Text = ScheduledPromptText;
using Kind = Text::RowStatus::Kind;

// Weekdays run from 1 for Sunday to 7 for Saturday, while QLocale counts from 1 for Monday to 7
// for Sunday. Handing the number to QLocale unconverted would turn 1 into Monday. The German rows
// show that a locale whose week begins on Monday does not shift the numbering.
TEST(ScheduledPromptText, WeekdayNumbersStartAtSundayInEveryLocale) {
    struct Case {
        const char* locale;
        std::int64_t weekday;
        const char* label;
    };
    const std::vector<Case> cases{
        {"en_US", 1, "Sunday"},  {"en_US", 2, "Monday"}, {"en_US", 4, "Wednesday"}, {"en_US", 7, "Saturday"},
        {"de_DE", 1, "Sonntag"}, {"de_DE", 2, "Montag"}, {"de_DE", 6, "Freitag"},   {"de_DE", 7, "Samstag"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::weekdayLabel(c.weekday, QLocale(QString::fromLatin1(c.locale))).toStdString(),
                  c.label)
            << c.locale << " " << c.weekday;
}

TEST(ScheduledPromptText, DatesShowAnAbbreviatedMonthAndTheTimeToTheMinuteInTheGivenZone) {
    // The 42 seconds are dropped, not rounded: 17:05:42 shows as 5:05 PM, not 5:06. Tokyo is nine
    // hours ahead of UTC, so the same instant reads 2:05 AM on the 15th there.
    auto date = Date::fromUtc(2026, 12, 14, 17, 5, 42);
    EXPECT_EQ(Text::dateText(date, QLocale("en_US"), QTimeZone("UTC")),
              QStringLiteral("Dec 14, 2026 5:05 PM"));
    EXPECT_EQ(Text::dateText(date, QLocale("de_DE"), QTimeZone("UTC")),
              QStringLiteral("14. Dez. 2026 17:05"));
    // The zone moves the wall-clock time and, here, the day.
    EXPECT_EQ(Text::dateText(date, QLocale("en_US"), QTimeZone("Asia/Tokyo")),
              QStringLiteral("Dec 15, 2026 2:05 AM"));
}

// A trailing slash does not produce an empty name, and the root, which has no last component, is
// shown as itself.
TEST(ScheduledPromptText, FolderNamesAreThePathsLastComponent) {
    struct Case {
        std::string path;
        const char* name;
    };
    // The escaped bytes are UTF-8 for a single accented letter. They must come through the
    // conversion to QString and back unchanged, and the space in the name is kept.
    const std::vector<Case> cases{
        {"/home/ann/repositories/corvanta", "corvanta"},
        {"/home/ann/repositories/corvanta/", "corvanta"},
        {"/srv/git/na\xC3\xAFve repo", "na\xC3\xAFve repo"},
        {"relative", "relative"},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::folderName(c.path).toStdString(), c.name) << c.path;
}

TEST(ScheduledPromptText, TheSummaryNamesTheFrequencyAndTheAgent) {
    // Only the path is given, so the first expectation also pins the defaults of a new prompt: a
    // daily schedule run by Claude.
    ScheduledPrompt prompt("/repo");
    EXPECT_EQ(Text::summary(prompt), QStringLiteral("Daily \u00B7 Claude"));
    prompt.schedule.frequency = PromptSchedule::Frequency::monthly;
    prompt.agent = AgentKind::codexCLI;
    EXPECT_EQ(Text::summary(prompt), QStringLiteral("Monthly \u00B7 Codex"));
}

// The status is chosen in a fixed order: starting, then failed, then last started, then none. The
// next-run text is decided apart from it, so a failed row still names its next run.
TEST(ScheduledPromptText, TheRowSaysTheFirstStatusThatAppliesAndTheNextRunOrPaused) {
    auto next = Date::fromUtc(2026, 12, 15, 9);
    auto last = Date::fromUtc(2026, 12, 14, 9, 0, 30);
    struct Case {
        const char* name;
        bool enabled;
        // An empty value gives "Paused" even when the prompt is enabled, just as a disabled prompt
        // does when it still holds a next run.
        std::optional<Date> nextRun;
        std::optional<Date> lastRun;
        // Reaches the row only as the help text of the last-started status, and that help stays
        // empty when the session is unknown.
        std::optional<std::string> lastSession;
        std::optional<std::string> lastError;
        bool running;
        // Initialised in the order kind, text, help, next, paused.
        Text::RowStatus expected;
    };
    const QString nextText = QStringLiteral("Next: Dec 15, 2026 9:00 AM");
    const QString lastText = QStringLiteral("Last started: Dec 14, 2026 9:00 AM");
    const QString paused = QStringLiteral("Paused");
    const std::vector<Case> cases{
        {"waiting, never run", true, next, {}, {}, {}, false, {Kind::none, {}, {}, nextText, false}},
        {"run before",
         true,
         next,
         last,
         "corvanta-7",
         {},
         false,
         {Kind::lastStarted, lastText, QStringLiteral("corvanta-7"), nextText, false}},
        {"run before, session unknown",
         true,
         next,
         last,
         {},
         {},
         false,
         {Kind::lastStarted, lastText, QString(), nextText, false}},
        {"failed: the error wins over the last start",
         true,
         next,
         last,
         {},
         "The agent exited",
         false,
         {Kind::failed, QStringLiteral("The agent exited"), {}, nextText, false}},
        {"starting wins over everything",
         true,
         next,
         last,
         {},
         "The agent exited",
         true,
         {Kind::starting, QStringLiteral("Starting agent\u2026"), {}, nextText, false}},
        {"switched off with a next run", false, next, {}, {}, {}, false, {Kind::none, {}, {}, paused, true}},
        {"switched on without a next run",
         true,
         {},
         last,
         "s",
         {},
         false,
         {Kind::lastStarted, lastText, QStringLiteral("s"), paused, true}},
        {"interrupted",
         true,
         next,
         last,
         {},
         "Launch interrupted before its result was recorded.",
         false,
         {Kind::failed,
          QStringLiteral("Launch interrupted before its result was recorded."),
          {},
          nextText,
          false}},
    };
    for (const auto& c : cases) {
        ScheduledPrompt prompt("/repo");
        prompt.name = "Nightly";
        prompt.prompt = "Update the dependencies";
        prompt.isEnabled = c.enabled;
        prompt.nextRun = c.nextRun;
        prompt.lastRun = c.lastRun;
        prompt.lastSession = c.lastSession;
        prompt.lastError = c.lastError;
        // The running prompt is passed by its id, so a row counts as starting only when that id is
        // its own.
        std::optional<std::string> running = c.running ? std::optional(prompt.id) : std::nullopt;
        auto status = Text::rowStatus(prompt, running, QLocale("en_US"), QTimeZone("UTC"));
        // Compared as integers, so a mismatch prints two plain numbers next to the case name.
        EXPECT_EQ(static_cast<int>(status.kind), static_cast<int>(c.expected.kind)) << c.name;
        EXPECT_EQ(status.text.toStdString(), c.expected.text.toStdString()) << c.name;
        EXPECT_EQ(status.help.toStdString(), c.expected.help.toStdString()) << c.name;
        EXPECT_EQ(status.next.toStdString(), c.expected.next.toStdString()) << c.name;
        EXPECT_EQ(status.paused, c.expected.paused) << c.name;
    }
}

// A check that merely asked whether some prompt is running would show this row as starting and
// hide its error.
TEST(ScheduledPromptText, AnotherPromptStartingChangesNothingOnThisRow) {
    ScheduledPrompt prompt("/repo");
    prompt.lastError = "failed";
    auto status = Text::rowStatus(prompt, std::string("SOME-OTHER-ID"), QLocale("en_US"), QTimeZone("UTC"));
    EXPECT_EQ(status.kind, Kind::failed);
}

} // namespace
} // namespace corvanta
