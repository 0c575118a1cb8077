// The editor sheet: when Save may be pressed, the schedule's controls, the agent pickers, the keys,
// and what reaches the scheduler and the state document.

#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "DashboardFeatureTests/Schedules/SchedulesPageRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::DefaultLocale;
using testing::fixedChoices;
using testing::SchedulesPageRig;

// `repo` is created through `f`, so `f` must stay declared before it: members are initialised in
// the order of declaration.
struct ScheduledPromptEditorTest : ::testing::Test {
    SchedulesPageRig f;
    std::string repo = f.repository("repo");

    // The sheet works on the prompt it is given here, and tests read the edited state back through
    // `prompt()`. It also uses the fixture's model and defaults, so a sheet must not outlive the
    // fixture; the tests keep it in a local variable.
    std::unique_ptr<ScheduledPromptEditor> editor(ScheduledPrompt prompt) {
        return std::make_unique<ScheduledPromptEditor>(f.model(), fixedChoices, std::move(prompt),
                                                       f.defaults);
    }
    std::unique_ptr<ScheduledPromptEditor> editorOfNew() { return editor(ScheduledPrompt(repo)); }
    // Keyboard focus and shortcuts depend on the window being active, so tests that rely on them
    // wait for that here before sending keys.
    void showActive(QWidget& sheet) {
        sheet.show();
        QApplication::setActiveWindow(&sheet);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    }
    // Replaces the whole text through key events rather than by setting it, so the sheet reacts as
    // it does to a user. The first key typed overwrites the selection.
    static void type(QPlainTextEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        // With no characters to type, nothing would overwrite the selection, so it is deleted
        // explicitly.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        // Line breaks are sent as the Return key, the way a user enters them in a multi-line
        // field.
        for (QChar character : text) {
            if (character == QLatin1Char('\n'))
                QTest::keyClick(field, Qt::Key_Return);
            else
                QTest::keyClicks(field, QString(character));
        }
    }
};

// Save needs three things at once: a repository, and a name and a prompt that each hold something
// besides white space. Padding around real text does not block it.
TEST_F(ScheduledPromptEditorTest, SaveIsEnabledOnlyForARepositoryANameAndAPromptThatAreMoreThanWhiteSpace) {
    struct Case {
        const char* name;
        std::string repository;
        QString nameText;
        QString promptText;
        bool enabled;
    };
    const std::vector<Case> cases{
        {"both empty", repo, "", "", false},
        {"name only", repo, "Nightly", "", false},
        {"prompt only", repo, "", "Update", false},
        {"name of spaces", repo, "   ", "Update", false},
        {"prompt of line breaks", repo, "Nightly", "\n\n\n", false},
        {"prompt of spaces and line breaks", repo, "Nightly", " \n \n", false},
        {"both hold text", repo, "Nightly", "Update the dependencies", true},
        {"padded text", repo, "  Nightly  ", "\n Update\n", true},
        {"no repository", "", "Nightly", "Update", false},
    };
    for (const auto& c : cases) {
        // A new sheet for each case, so no text is carried over from the last one.
        auto sheet = editor(ScheduledPrompt(c.repository));
        QTest::keyClicks(sheet->nameField(), c.nameText);
        type(sheet->promptField(), c.promptText);
        // The button and `canSave()` are checked separately because they must not drift apart.
        EXPECT_EQ(sheet->saveButton()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(sheet->canSave(), c.enabled) << c.name;
    }
}

// Follows a new prompt from the keyboard to the disk: typed text, picker choices, the scheduler's
// write and the closing of the sheet.
TEST_F(ScheduledPromptEditorTest, SavingWritesThePromptToTheStateDocumentAndCloses) {
    auto sheet = editorOfNew();
    showActive(*sheet);
    QTest::keyClicks(sheet->nameField(), "Nightly ");
    // The sparkles character has no key of its own, so it is sent as the text of an unknown key.
    // It is expected back from disk as the UTF-8 bytes E2 9C A8.
    QTest::sendKeyEvent(QTest::Click, sheet->nameField(), Qt::Key_unknown, QStringLiteral("\u2728"),
                        Qt::NoModifier);
    type(sheet->promptField(), "Update the dependencies\nand open a pull request");
    sheet->repeatPicker()->setCurrentIndex(1);
    // Qt emits `activated` only for a choice made by the user, not for `setCurrentIndex`, so the
    // test emits it by hand. The same goes for the other combo boxes in these tests.
    emit sheet->repeatPicker()->activated(1);
    sheet->weekdayPicker()->setCurrentIndex(3);
    // Index 3 is Wednesday in a list that starts at Sunday. Stored weekdays count from 1, so 4 is
    // expected below.
    emit sheet->weekdayPicker()->activated(3);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);

    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    // Read from disk rather than from the model, so this proves that the prompt was written. The
    // size is asserted first because the next line takes element 0.
    ASSERT_EQ(f.schedule.store.loadFromDisk().scheduledPrompts.size(), 1u);
    auto stored = f.schedule.store.loadFromDisk().scheduledPrompts[0];
    EXPECT_EQ(stored.id, sheet->prompt().id);
    EXPECT_EQ(stored.name, "Nightly \xE2\x9C\xA8");
    EXPECT_EQ(stored.prompt, "Update the dependencies\nand open a pull request");
    EXPECT_EQ(stored.schedule.frequency, PromptSchedule::Frequency::weekly);
    EXPECT_EQ(stored.schedule.weekday, 4);
    // The pickers gave the new prompt the agent's defaults as the sheet opened.
    EXPECT_EQ(stored.model, "sonnet");
    EXPECT_EQ(stored.effort, "medium");
    // The test sets no due time, yet a saved prompt must have one.
    EXPECT_TRUE(stored.nextRun.has_value());
}

// A failed write must not lose what was typed: the sheet stays open with the message, and the same
// sheet can save once writing works again.
TEST_F(ScheduledPromptEditorTest, AFailedWriteShowsTheSchedulersMessageAndTheSheetStaysOpen) {
    auto sheet = editorOfNew();
    showActive(*sheet);
    EXPECT_FALSE(sheet->errorLabel()->isVisible());
    QTest::keyClicks(sheet->nameField(), "Nightly");
    type(sheet->promptField(), "Update");
    // Blocked only after the sheet is open and filled in, so the write made by Save is the one
    // that fails.
    f.schedule.blockWrites();

    sheet->saveButton()->click();

    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(f.model().error().has_value());
    EXPECT_EQ(sheet->errorLabel()->text().toStdString(), *f.model().error());
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    // Plain text keeps Qt from interpreting anything in the message as markup.
    EXPECT_EQ(sheet->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheet->errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "Save can be pressed again";

    f.schedule.unblockWrites();
    sheet->saveButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    // Exactly one entry, so the failed first attempt left no second copy behind.
    EXPECT_EQ(f.schedule.storedNames(), (std::vector<std::string>{"Nightly"}));
}

// A refusal differs from a failed write: the time zone is unknown, nothing is stored and the error
// label stays hidden, but the sheet stays open in both cases.
TEST_F(ScheduledPromptEditorTest, ARefusedScheduleKeepsTheSheetOpenAndShowsNothingNew) {
    auto prompt = f.prompt("Nightly", repo);
    prompt.schedule.timeZoneIdentifier = "Mars/Olympus_Mons";
    auto sheet = editor(prompt);
    showActive(*sheet);
    sheet->saveButton()->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->errorLabel()->isVisible());
    EXPECT_TRUE(f.schedule.storedNames().empty());
}

TEST_F(ScheduledPromptEditorTest, SwitchingTheFrequencyShowsItsPickerAndKeepsTheOthersChoice) {
    auto sheet = editorOfNew();
    showActive(*sheet);
    // Sets the index and then emits the signal a user's choice would send; both are needed for the
    // sheet to take the choice over.
    auto choose = [&](QComboBox* picker, int index) {
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    };
    // The pair is weekday picker first, day picker second. Daily shows neither, weekly gives
    // (true, false) and monthly (false, true).
    auto shown = [&] {
        return std::pair{sheet->weekdayPicker()->isVisible(), sheet->dayPicker()->isVisible()};
    };
    EXPECT_EQ(sheet->repeatPicker()->currentText(), QStringLiteral("Daily"));
    EXPECT_EQ(shown(), std::pair(false, false));

    choose(sheet->repeatPicker(), 1);
    EXPECT_EQ(shown(), std::pair(true, false));
    EXPECT_EQ(sheet->weekdayPicker()->currentIndex(), 1) << "weekday 2 of a new prompt";
    choose(sheet->weekdayPicker(), 5);

    choose(sheet->repeatPicker(), 2);
    EXPECT_EQ(shown(), std::pair(false, true));
    EXPECT_TRUE(sheet->monthNoteLabel()->isVisible());
    EXPECT_EQ(sheet->monthNoteLabel()->text(), QStringLiteral("Months without this day are skipped."));
    // Index 30 is day 31, the last entry, since days count from 1 and indexes from 0.
    choose(sheet->dayPicker(), 30);

    // Going back to weekly must bring back index 5, stored as weekday 6, while day 31 stays in the
    // prompt although its picker is hidden.
    choose(sheet->repeatPicker(), 1);
    EXPECT_EQ(sheet->weekdayPicker()->currentIndex(), 5);
    EXPECT_EQ(sheet->prompt().schedule.weekday, 6);
    EXPECT_EQ(sheet->prompt().schedule.day, 31);
    EXPECT_EQ(sheet->prompt().schedule.frequency, PromptSchedule::Frequency::weekly);
    std::vector<QString> repeat;
    for (int index = 0; index < sheet->repeatPicker()->count(); ++index)
        repeat.push_back(sheet->repeatPicker()->itemText(index));
    EXPECT_EQ(repeat, (std::vector<QString>{"Daily", "Weekly", "Monthly"}));
    // All 31 days are on offer whatever the month, which is why the note about skipped months is
    // needed.
    EXPECT_EQ(sheet->dayPicker()->count(), 31);
}

// Sunday comes first even in German, where the week usually starts on Monday. A fixed order keeps
// index plus one equal to the stored weekday in every locale.
TEST_F(ScheduledPromptEditorTest, WeekdayNamesFollowTheLocaleAndStartAtSunday) {
    struct Case {
        const char* locale;
        std::vector<QString> names;
    };
    const std::vector<Case> cases{
        {"en_US", {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}},
        {"de_DE", {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"}},
    };
    for (const auto& c : cases) {
        // Set before the sheet is made, so that the sheet takes its weekday names from this
        // locale.
        DefaultLocale locale(c.locale);
        auto sheet = editorOfNew();
        std::vector<QString> names;
        for (int index = 0; index < sheet->weekdayPicker()->count(); ++index)
            names.push_back(sheet->weekdayPicker()->itemText(index));
        EXPECT_EQ(names, c.names) << c.locale;
        // The stored value is the number.
        sheet->weekdayPicker()->setCurrentIndex(0);
        emit sheet->weekdayPicker()->activated(0);
        EXPECT_EQ(sheet->prompt().schedule.weekday, 1) << c.locale;
    }
}

// The hour and minute belong to the prompt's own time zone and are shown unconverted. Kiritimati
// is 14 hours ahead of UTC, so a conversion to a machine's local time would almost surely show
// something other than 6:45.
TEST_F(ScheduledPromptEditorTest, TheTimePickerShowsTheStoredWallClockTimeAndStoresHourAndMinute) {
    auto prompt = f.prompt("Nightly", repo);
    prompt.schedule.timeZoneIdentifier = "Pacific/Kiritimati";
    prompt.schedule.hour = 6;
    prompt.schedule.minute = 45;
    auto sheet = editor(prompt);
    EXPECT_EQ(sheet->timePicker()->time(), QTime(6, 45));
    EXPECT_EQ(sheet->timeZoneLabel()->text(), QStringLiteral("Time zone: Pacific/Kiritimati"));
    EXPECT_FALSE(sheet->timePicker()->displayFormat().contains(QLatin1Char('s')));

    // The 30 seconds have no place in the schedule: only 23 and 59 arrive. A time edit also
    // signals changes made by code, so no signal is emitted by hand here.
    sheet->timePicker()->setTime(QTime(23, 59, 30));
    EXPECT_EQ(sheet->prompt().schedule.hour, 23);
    EXPECT_EQ(sheet->prompt().schedule.minute, 59);
    EXPECT_EQ(sheet->prompt().schedule.timeZoneIdentifier, "Pacific/Kiritimati");
}

TEST_F(ScheduledPromptEditorTest, ThePickersReplaceAnUnknownModelAndEffortAsTheSheetOpens) {
    struct Case {
        const char* name;
        AgentKind agent;
        std::string model, effort;
        std::string expectedModel, expectedEffort;
    };
    // Model and effort are checked independently. "claude-2" becomes "sonnet" while "high" is
    // kept, and "extreme" is replaced while "gpt-5" is kept. The replacement effort depends on the
    // agent: "medium" in the first row, "high" in the third.
    const std::vector<Case> cases{
        {"new prompt", AgentKind::claudeCode, "", "", "sonnet", "medium"},
        {"retired model, known effort", AgentKind::claudeCode, "claude-2", "high", "sonnet", "high"},
        {"known model, unknown effort", AgentKind::codexCLI, "gpt-5", "extreme", "gpt-5", "high"},
        {"both offered", AgentKind::codexCLI, "gpt-5", "low", "gpt-5", "low"},
    };
    for (const auto& c : cases) {
        auto prompt = f.prompt("Nightly", repo);
        prompt.agent = c.agent;
        prompt.model = c.model;
        prompt.effort = c.effort;
        // The sheet is never shown in this test, so constructing it must be enough to replace the
        // values.
        auto sheet = editor(prompt);
        EXPECT_EQ(sheet->prompt().model, c.expectedModel) << c.name;
        EXPECT_EQ(sheet->prompt().effort, c.expectedEffort) << c.name;
        EXPECT_EQ(sheet->optionPickers()->modelPicker()->currentData().toString().toStdString(),
                  c.expectedModel)
            << c.name;
    }
    EXPECT_TRUE(f.schedule.storedNames().empty()) << "nothing reaches the scheduler before Save";
}

TEST_F(ScheduledPromptEditorTest, ChangingTheAgentOffersItsModelsAndResetsTheChoice) {
    auto sheet = editorOfNew();
    auto* agent = sheet->optionPickers()->agentPicker();
    // The picker is returned as a pointer and used directly below, so the test stops here if it is
    // null.
    ASSERT_NE(agent, nullptr);
    agent->setCurrentIndex(1);
    emit agent->activated(1);
    EXPECT_EQ(sheet->prompt().agent, AgentKind::codexCLI);
    // The new sheet started with "sonnet" and "medium". Both give way to the defaults of the other
    // agent.
    EXPECT_EQ(sheet->prompt().model, "gpt-5-codex");
    EXPECT_EQ(sheet->prompt().effort, "high");
}

TEST_F(ScheduledPromptEditorTest, KeysFocusAndSizeOfTheSheet) {
    auto sheet = editorOfNew();
    showActive(*sheet);
    EXPECT_TRUE(sheet->nameField()->hasFocus());
    EXPECT_EQ(sheet->width(), ScheduledPromptEditor::sheetWidth);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // Ctrl+Return does nothing while Save is disabled, plain Return never saves.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClicks(sheet->nameField(), "Nightly");
    type(sheet->promptField(), "Update");
    // Both fields are filled by now and Save is enabled, so this shows that plain Return itself
    // does not save. Before that, a disabled button would have explained it.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(f.schedule.storedNames().empty());

    QTest::keyClick(sheet->nameField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(f.schedule.storedNames(), (std::vector<std::string>{"Nightly"}));
}

// Both ways out must end as a rejection and drop the edits, on disk as well as in the scheduler's
// list.
TEST_F(ScheduledPromptEditorTest, EscapeAndCancelCloseWithoutWriting) {
    auto stored = f.prompt("Nightly", repo);
    f.store({stored});
    auto before = f.schedule.store.loadFromDisk().scheduledPrompts;
    for (bool escape : {true, false}) {
        auto sheet = editor(stored);
        showActive(*sheet);
        // Two different edits are made first, because closing an untouched sheet would prove
        // nothing.
        QTest::keyClicks(sheet->nameField(), " renamed");
        sheet->enabledSwitch()->click();
        if (escape)
            QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
        else
            sheet->cancelButton()->click();
        EXPECT_FALSE(sheet->isVisible()) << escape;
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        EXPECT_EQ(f.schedule.store.loadFromDisk().scheduledPrompts, before) << escape;
        EXPECT_EQ(f.model().prompts(), before) << escape;
    }
}

TEST_F(ScheduledPromptEditorTest, ThePromptBoxGrowsFromFiveLinesToTen) {
    auto sheet = editorOfNew();
    showActive(*sheet);
    auto* box = sheet->promptField();
    int lineSpacing = box->fontMetrics().lineSpacing();
    // Taken while the box is empty, as the starting height. The checks below add only line
    // spacings to it, so frame and margins cancel out.
    int fiveLines = box->height();
    type(box, "1\n2\n3\n4\n5\n6\n7");
    EXPECT_EQ(box->height(), fiveLines + 2 * lineSpacing);
    // Thirty line breaks make 31 lines, but growth stops at ten, which is five more than the
    // start. The seven lines before gave two more.
    type(box, QString("line\n").repeated(30));
    EXPECT_EQ(box->height(), fiveLines + 5 * lineSpacing);
    type(box, "");
    EXPECT_EQ(box->height(), fiveLines);
}

} // namespace
} // namespace corvanta
