// The schedules page: the repository picker, the listed rows and what they say, switching, editing,
// deleting, the empty state, and the round trip through the editor sheet to the state document.

#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "DashboardFeature/Schedules/ScheduledPromptRow.h"
#include "DashboardFeatureTests/Schedules/SchedulesPageRig.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::SchedulesPageRig;

// Drives the schedules page with clicks, typed keys and picker signals, then compares what the
// widgets show with what the scheduler wrote to its document. A test that needs prompts stores
// them first and builds the view afterwards, because the rig's store destroys the current view.
// The repository on show comes from the defaults, or is chosen when the page is first shown, so
// tests that depend on one set the key before makeView. Rows are found by full name, and expected
// dates are formatted with the view's own locale. GoogleTest builds a fresh fixture for each test,
// so no document, clock or defaults carry over.
struct ScheduledPromptsViewTest : ::testing::Test {
    SchedulesPageRig f;
    std::string repo = f.repository("repo");
    std::string other = f.repository("other");

    // Keeps the page's order, so comparisons also check sorting. It reads fullName and not the
    // label, whose text may be shortened or lose its line breaks.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (auto* row : f.view->rows())
            names.push_back(row->fullName().toStdString());
        return names;
    }
    // Returns null when no row has the name, and the first match when several do. Many callers use
    // the result at once, so they must ask for a name that is listed.
    ScheduledPromptRow* rowNamed(const std::string& name) const {
        for (auto* row : f.view->rows())
            if (row->fullName().toStdString() == name)
                return row;
        return nullptr;
    }
    static QString dateText(const QWidget& view, Date date) {
        return ScheduledPromptText::dateText(date, view.locale(), QTimeZone::systemTimeZone());
    }
};

TEST_F(ScheduledPromptsViewTest, WithNothingKnownThePickerAsksForARepositoryAndThePanelShows) {
    auto& view = f.makeView();
    view.show();
    // The invitation to choose is itself an entry of the picker, which is why the index below is 0
    // and not -1.
    EXPECT_EQ(f.pickerTexts(), (std::vector<QString>{"Choose a repository"}));
    EXPECT_EQ(view.repositoryPicker()->currentIndex(), 0);
    EXPECT_FALSE(view.addButton()->isEnabled());
    EXPECT_TRUE(view.emptyPanel()->isVisible());
    EXPECT_FALSE(view.errorLabel()->isVisible());
    EXPECT_EQ(
        view.noteLabel()->text(),
        QStringLiteral("Runs while Corvanta is open. Reopening or waking runs each overdue prompt once."));
    EXPECT_GE(view.minimumHeight(), 480);
}

TEST_F(ScheduledPromptsViewTest, ShowingThePageChoosesTheFirstRepositoryOnlyWhenNoneIsChosen) {
    f.showRepositories({other, repo});
    auto& view = f.makeView();
    // Building the view chooses nothing even with two repositories on offer; the choice is made by
    // show.
    EXPECT_EQ(view.repositoryPath(), "");
    view.show();
    // Both paths share the sandbox folder, so the comparison falls to the last part, and "other"
    // sorts before "repo".
    EXPECT_EQ(view.repositoryPath(), std::min(other, repo));
    EXPECT_EQ(f.defaults.store().string(ScheduledPromptsView::repositoryKey), std::min(other, repo));
    EXPECT_EQ(f.pickerTexts(), (std::vector<QString>{"other", "repo"}))
        << "the choose entry goes once chosen";
    EXPECT_TRUE(view.addButton()->isEnabled());

    // A stored choice that the sidebar no longer lists stays chosen and offered.
    view.hide();
    auto gone = f.repository("gone");
    // This path is neither in the sidebar nor used by a prompt, so only the choice itself can put
    // it in the picker. Hiding and showing again runs the choosing step a second time, which must
    // leave an existing choice alone.
    view.setRepositoryPath(gone);
    view.show();
    EXPECT_EQ(view.repositoryPath(), gone);
    EXPECT_EQ(f.pickerTexts(), (std::vector<QString>{"gone", "other", "repo"}));
    EXPECT_EQ(view.repositoryPicker()->currentText(), QStringLiteral("gone"));
    EXPECT_TRUE(view.emptyPanel()->isVisible());
}

TEST_F(ScheduledPromptsViewTest, ThePickerListsSidebarAndPromptRepositoriesAndChoosingOneListsItsPrompts) {
    auto nested = f.repository("nested/repo");
    // Three prompts bring in three paths and the sidebar adds a fourth. The path with a trailing
    // slash differs from the sidebar's only by that character.
    f.store({f.prompt("Weekly", other), f.prompt("Trailing", repo + "/"), f.prompt("Nested", nested)});
    f.showRepositories({repo});
    auto& view = f.makeView();
    view.show();
    // Same folder names show alike and keep the order of their full paths.
    EXPECT_EQ(view.repositoryPaths(), (std::vector<std::string>{nested, other, repo, repo + "/"}));
    // Only the folder name is shown, so three entries read "repo". The test therefore has to pick
    // by index, since the text does not tell them apart.
    EXPECT_EQ(f.pickerTexts(), (std::vector<QString>{"repo", "other", "repo", "repo"}));
    // With nothing stored, the first path in sorted order is chosen: "nested/repo" comes before
    // "other" and "repo".
    EXPECT_EQ(view.repositoryPath(), nested);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Nested"}));

    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the test
    // sends the signal itself. Index 2 is the sidebar's path without the slash.
    view.repositoryPicker()->setCurrentIndex(2);
    emit view.repositoryPicker()->activated(2);
    EXPECT_EQ(f.defaults.store().string(ScheduledPromptsView::repositoryKey), repo);
    EXPECT_TRUE(rowNames().empty()) << "a trailing slash makes another repository";
    EXPECT_TRUE(view.emptyPanel()->isVisible());

    view.repositoryPicker()->setCurrentIndex(3);
    emit view.repositoryPicker()->activated(3);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Trailing"}));
    EXPECT_FALSE(view.emptyPanel()->isVisible());

    // The sidebar's repositories are read again when they change.
    auto added = f.repository("added");
    f.showRepositories({repo, added});
    // "added" sorts before "nested", so it must lead the list. No events are processed in between,
    // so the new list has to be there as soon as the groups are set.
    EXPECT_EQ(view.repositoryPaths().front(), added);
}

TEST_F(ScheduledPromptsViewTest, RowsAreSortedByNameAndShowTheirPromptsState) {
    auto running = f.prompt("Task 10", repo);
    running.nextRun = f.schedule.clock.adding(3600);
    auto failed = f.prompt("task 2", repo);
    // This prompt has both a last run and a last error, so its row has to choose between them; the
    // error is what it shows further down.
    failed.lastRun = f.schedule.clock.adding(-3600);
    failed.lastError = "The agent exited as soon as it started";
    failed.nextRun = f.schedule.clock.adding(7200);
    auto paused = f.prompt("Alpha", repo);
    paused.isEnabled = false;
    // A paused prompt can still carry a next run. The row must say "Paused" and not show this
    // date.
    paused.nextRun = f.schedule.clock.adding(3600);
    paused.lastRun = f.schedule.clock.adding(-86400);
    paused.lastSession = "alpha-session";
    paused.schedule.frequency = PromptSchedule::Frequency::monthly;
    paused.agent = AgentKind::codexCLI;
    f.store({running, failed, paused, f.prompt("Elsewhere", other)});
    // Holding keeps a started run from finishing until release is called, which gives the test
    // time to look at the row in between.
    f.schedule.holding = true;
    // Without a stored choice the page would pick "other", which sorts first, and list only
    // "Elsewhere".
    f.defaults.store().set(ScheduledPromptsView::repositoryKey, UserDefaults::Value(repo));
    auto& view = f.makeView();
    view.show();
    // The order ignores case and reads digits as numbers: 2 comes before 10. A plain byte
    // comparison would put "Task 10" before "task 2".
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "task 2", "Task 10"}));

    auto* alpha = rowNamed("Alpha");
    EXPECT_FALSE(alpha->enabledSwitch()->isChecked());
    EXPECT_EQ(alpha->enabledSwitch()->accessibleName(), QStringLiteral("Enable \u201CAlpha\u201D"));
    EXPECT_EQ(alpha->summaryLabel()->text(), QStringLiteral("Monthly \u00B7 Codex"));
    EXPECT_EQ(alpha->nextLabel()->text(), QStringLiteral("Paused"));
    EXPECT_EQ(alpha->statusLabel()->text(), "Last started: " + dateText(view, *paused.lastRun));
    EXPECT_EQ(alpha->statusLabel()->toolTip(), QStringLiteral("alpha-session"));

    auto* task2 = rowNamed("task 2");
    EXPECT_EQ(task2->statusLabel()->text(), QStringLiteral("The agent exited as soon as it started"));
    EXPECT_TRUE(task2->statusLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(task2->nextLabel()->text(), "Next: " + dateText(view, *failed.nextRun));

    // While "Task 10" starts, its row says so and cannot be deleted; the others are unaffected.
    f.schedule.clock = f.schedule.clock.adding(4000);
    // The pass is kept and awaited only at the end; until then the event loop has to turn for the
    // run to begin.
    auto pass = f.model().runDue();
    ASSERT_TRUE(testing::processEventsUntil([&] { return f.model().runningID().has_value(); }));
    auto* task10 = rowNamed("Task 10");
    EXPECT_TRUE(task10->statusLine()->isVisible());
    EXPECT_TRUE(task10->statusIcon()->isVisible());
    EXPECT_EQ(task10->statusLabel()->text(), QStringLiteral("Starting agent\u2026"));
    EXPECT_FALSE(task10->deleteButton()->isEnabled());
    EXPECT_TRUE(task10->editButton()->isEnabled());
    EXPECT_TRUE(task10->enabledSwitch()->isEnabled());
    EXPECT_TRUE(rowNamed("task 2")->deleteButton()->isEnabled());
    EXPECT_FALSE(rowNamed("task 2")->statusIcon()->isVisible());

    // Release has to come before await, as the pass cannot end while its start is held.
    f.schedule.release();
    testing::await(std::move(pass));
    // The row is looked up again, so the test does not rely on the earlier pointer outliving the
    // update.
    task10 = rowNamed("Task 10");
    EXPECT_TRUE(task10->deleteButton()->isEnabled());
    // The local copy was made before the run and has no last run or session. The expected texts
    // must come from the stored prompt, which the run has updated.
    auto stored = f.schedule.storedPrompt(running.id);
    EXPECT_EQ(task10->statusLabel()->text(), "Last started: " + dateText(view, *stored->lastRun));
    EXPECT_EQ(task10->statusLabel()->toolTip(), QString::fromStdString(*stored->lastSession));
    EXPECT_EQ(task10->nextLabel()->text(), "Next: " + dateText(view, *stored->nextRun));
}

TEST_F(ScheduledPromptsViewTest, TheSwitchSavesThroughTheSchedulerAndSpringsBackWhenRefused) {
    auto nightly = f.prompt("Nightly", repo);
    nightly.nextRun = f.schedule.clock.adding(3600);
    auto broken = f.prompt("Broken", repo);
    // No such time zone exists, so enabling this prompt is refused. It starts disabled, which
    // makes the click below an attempt to enable it.
    broken.schedule.timeZoneIdentifier = "Nowhere/Atlantis";
    broken.isEnabled = false;
    f.store({nightly, broken, f.prompt("Other", repo)});
    f.defaults.store().set(ScheduledPromptsView::repositoryKey, UserDefaults::Value(repo));
    auto& view = f.makeView();
    view.show();

    rowNamed("Nightly")->enabledSwitch()->click();
    auto stored = f.schedule.storedPrompt(nightly.id);
    EXPECT_FALSE(stored->isEnabled);
    EXPECT_EQ(rowNamed("Nightly")->nextLabel()->text(), QStringLiteral("Paused"));
    EXPECT_FALSE(rowNamed("Nightly")->enabledSwitch()->isChecked());
    // The document held Nightly, Broken, Other; after the save Nightly stands behind Other. Rows
    // are not affected by this, since they are sorted by name.
    EXPECT_EQ(f.schedule.storedNames().back(), "Nightly") << "a saved prompt moves last in the store";

    // A click ticks the box by itself before the scheduler answers, so finding it unticked shows
    // that the page put the stored value back.
    rowNamed("Broken")->enabledSwitch()->click();
    EXPECT_FALSE(f.schedule.storedPrompt(broken.id)->isEnabled);
    EXPECT_FALSE(rowNamed("Broken")->enabledSwitch()->isChecked());
}

TEST_F(ScheduledPromptsViewTest, DeletingRemovesThePromptAndTheLastOneLeavesTheEmptyPanel) {
    auto first = f.prompt("First", repo);
    auto second = f.prompt("Second", repo);
    f.store({first, second});
    f.defaults.store().set(ScheduledPromptsView::repositoryKey, UserDefaults::Value(repo));
    auto& view = f.makeView();
    view.show();
    EXPECT_EQ(rowNamed("First")->deleteButton()->toolTip(),
              QStringLiteral("Remove this schedule; existing sessions and worktrees are kept"));

    rowNamed("First")->deleteButton()->click();
    EXPECT_EQ(f.schedule.storedNames(), (std::vector<std::string>{"Second"}));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Second"}));
    rowNamed("Second")->deleteButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.rows().empty());
    EXPECT_TRUE(view.emptyPanel()->isVisible());
    // No prompt and no sidebar entry names this path any more; it is listed only because it is the
    // current choice.
    EXPECT_EQ(view.repositoryPaths(), (std::vector<std::string>{repo})) << "the chosen repository stays";
    EXPECT_EQ(view.repositoryPicker()->currentText(), QStringLiteral("repo"));
}

TEST_F(ScheduledPromptsViewTest, AFailedWriteIsShownInRedUnderTheNote) {
    f.store({f.prompt("Nightly", repo)});
    f.defaults.store().set(ScheduledPromptsView::repositoryKey, UserDefaults::Value(repo));
    auto& view = f.makeView();
    view.show();
    // Writes are blocked only after the page is up, so the prompt is stored and listed normally
    // and the switch's save is the first to fail.
    f.schedule.blockWrites();
    rowNamed("Nightly")->enabledSwitch()->click();
    // An assertion and not an expectation, because the message is dereferenced two lines below.
    ASSERT_TRUE(f.model().error().has_value());
    EXPECT_TRUE(view.errorLabel()->isVisible());
    EXPECT_EQ(view.errorLabel()->text().toStdString(), *f.model().error());
    EXPECT_TRUE(rowNamed("Nightly")->enabledSwitch()->isChecked()) << "the stored value stands";
}

TEST_F(ScheduledPromptsViewTest, ANewPromptTakesTheAgentOfTheNewSessionSetting) {
    // An empty agentKind stands for a setting that was never written, which the loop reproduces by
    // removing the key.
    struct Case {
        std::optional<const char*> agentKind;
        AgentKind expected;
    };
    // Only the exact text "codex" selects Codex. A capital letter or a trailing space falls back
    // to Claude, as does an unset key.
    const std::vector<Case> cases{{std::nullopt, AgentKind::claudeCode},
                                  {"claude", AgentKind::claudeCode},
                                  {"codex", AgentKind::codexCLI},
                                  {"Codex", AgentKind::claudeCode},
                                  {"codex ", AgentKind::claudeCode}};
    f.defaults.store().set(ScheduledPromptsView::repositoryKey, UserDefaults::Value(repo));
    auto& view = f.makeView();
    view.show();
    // One view serves all the cases, so the setting must be read at each click on Add and not once
    // when the page is built.
    for (const auto& c : cases) {
        if (c.agentKind)
            f.defaults.store().set(ScheduledPromptsView::agentKindKey, UserDefaults::Value(*c.agentKind));
        else
            f.defaults.store().remove(ScheduledPromptsView::agentKindKey);
        view.addButton()->click();
        ASSERT_TRUE(view.editing().has_value());
        EXPECT_EQ(view.editing()->agent, c.expected) << c.agentKind.value_or("unset");
        EXPECT_EQ(view.editing()->repositoryPath, repo);
        EXPECT_TRUE(view.editing()->name.empty());
        ASSERT_NE(view.editor(), nullptr);
        EXPECT_EQ(view.editor()->prompt().agent, c.expected);
        // Cancelling ends the edit before the next case; the following click on Add must open a
        // sheet with the newly set agent.
        view.editor()->cancelButton()->click();
        EXPECT_FALSE(view.editing().has_value());
        EXPECT_EQ(view.editor(), nullptr);
    }
    EXPECT_TRUE(f.schedule.storedNames().empty()) << "adding and cancelling stores nothing";
    EXPECT_TRUE(view.rows().empty());
}

TEST_F(ScheduledPromptsViewTest, SavingFromTheSheetStoresThePromptAndListsItWithItsNextRun) {
    f.showRepositories({repo});
    auto& view = f.makeView();
    view.show();
    view.addButton()->click();
    // This pointer is good only until Save, after which the view reports no editor. The later edit
    // asks the view for its new sheet.
    auto* sheet = view.editor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClicks(sheet->nameField(), "Weekly cleanup");
    sheet->promptField()->setPlainText("Remove dead code");
    EXPECT_TRUE(view.rows().empty()) << "nothing is listed before Save";
    sheet->saveButton()->click();
    QCoreApplication::processEvents();

    EXPECT_EQ(view.editor(), nullptr);
    EXPECT_FALSE(view.editing().has_value());
    // Reading the document from disk proves that the prompt was really written and is not just
    // held in memory.
    auto stored = f.schedule.store.loadFromDisk().scheduledPrompts;
    ASSERT_EQ(stored.size(), 1u);
    // The sheet was given no run time, so a value here shows that saving worked one out.
    ASSERT_TRUE(stored[0].nextRun.has_value());
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"Weekly cleanup"}));
    auto* row = rowNamed("Weekly cleanup");
    EXPECT_EQ(row->nextLabel()->text(), "Next: " + dateText(view, *stored[0].nextRun));
    // A prompt that has neither run nor failed has nothing to report, so the whole status line is
    // hidden.
    EXPECT_FALSE(row->statusLine()->isVisible());
    EXPECT_FALSE(view.emptyPanel()->isVisible());

    // Editing opens a copy; changing the name alone keeps the pending run.
    row->editButton()->click();
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_EQ(view.editor()->nameField()->text(), QStringLiteral("Weekly cleanup"));
    // With the old text selected, typing replaces it; otherwise the keys would be added to "Weekly
    // cleanup".
    view.editor()->nameField()->selectAll();
    QTest::keyClicks(view.editor()->nameField(), "Cleanup");
    view.editor()->saveButton()->click();
    // The prompt is fetched by its id, which stays the same when the name changes.
    auto renamed = f.schedule.storedPrompt(stored[0].id);
    EXPECT_EQ(renamed->name, "Cleanup");
    EXPECT_EQ(renamed->nextRun, stored[0].nextRun);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Cleanup"}));
}

TEST_F(ScheduledPromptsViewTest, HostileNamesAndPromptsAreShownAsWrittenAndShortened) {
    auto markup = f.prompt("<b>bold</b> <img src=\"/dev/zero\">", repo);
    // One line of 200000 characters tests the length limit, and the tail after the line break
    // tests that markup and a second line do no harm.
    markup.prompt = std::string(200000, 'x') + "\n<i>tail</i>";
    auto lines = f.prompt("first line\nsecond line", repo);
    lines.prompt = "one\ntwo\nthree\nfour";
    f.store({markup, lines});
    f.defaults.store().set(ScheduledPromptsView::repositoryKey, UserDefaults::Value(repo));
    auto& view = f.makeView();
    view.show();
    QCoreApplication::processEvents();

    // The lookup succeeds with the untouched name, so shortening must affect the labels and not
    // fullName.
    auto* row = rowNamed(markup.name);
    ASSERT_NE(row, nullptr);
    // A QLabel left on its default format guesses whether text is rich and would render these
    // tags, so plain text has to be set explicitly.
    EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->promptLabel()->textFormat(), Qt::PlainText);
    EXPECT_LE(row->promptLabel()->text().size(), 4000);
    EXPECT_LE(row->promptLabel()->text().count(QLatin1Char('\n')), 1) << "at most two lines";
    EXPECT_LE(row->width(), view.width()) << "a long text does not widen the page";

    auto* twoLines = rowNamed(lines.name);
    // The name must fit on one line, so its break is taken out, while the prompt below keeps its
    // first two lines and loses "four".
    EXPECT_FALSE(twoLines->nameLabel()->text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(twoLines->promptLabel()->text().startsWith(QStringLiteral("one\ntwo")));
    EXPECT_FALSE(twoLines->promptLabel()->text().contains(QStringLiteral("four")));
}

} // namespace
} // namespace corvanta
