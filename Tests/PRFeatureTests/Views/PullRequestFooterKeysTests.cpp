#include "PRFeatureTests/Views/PullRequestFooterRig.h"

#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

namespace corvanta::testing {
namespace {

using Control = PullRequestFooterView::Control;
// What gh prints after creating a pull request. Its number, 42, matches the row in the listing
// answer, so the model can select the new pull request.
const std::string address = "https://github.com/acme/widgets/pull/42";

// The arguments expected for opening a pull request, where "*" marks a value the tests don't fix,
// such as the path of the body file. The draft flag goes last, which the failed-open test relies
// on when it looks at the final argument.
std::vector<std::string> createWords(bool draft) {
    std::vector<std::string> words{"pr", "create", "--title", "Add widgets", "--body-file",
                                   "*",  "--head", "*",       "--base",      "main"};
    if (draft)
        words.push_back("--draft");
    return words;
}

// Picks the runs of one "pr" subcommand, so that listings and other calls don't disturb the
// counts. The size check keeps the second argument from being read when there is none.
std::vector<GhStandIn::Run> runsOf(const PullRequestFooterRig& rig, const std::string& verb) {
    std::vector<GhStandIn::Run> found;
    for (const auto& run : rig.gh.runs())
        if (run.arguments.size() > 1 && run.arguments[0] == "pr" && run.arguments[1] == verb)
            found.push_back(run);
    return found;
}

// The tab's window as the main window holds it: a text field of the composer above the footer, the
// field focused.
struct ComposerWindow {
    QWidget window;
    // Initialised with the window as parent, so the window member has to stay declared before it.
    // The window then owns both the field and the footer.
    QPlainTextEdit* body = new QPlainTextEdit(&window);
    PullRequestFooterView* footer = nullptr;

    ComposerWindow(PullRequestFooterRig& rig, std::shared_ptr<PullRequestsModel> model) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(body);
        footer = new PullRequestFooterView(std::move(model), rig.footerEnvironment(), &window);
        layout->addWidget(footer);
        window.resize(720, 300);
        window.show();
        window.activateWindow();
        // Shortcuts and focus need an active window. EXPECT is used because the ASSERT macros
        // return from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        body->setFocus();
        EXPECT_TRUE(processEventsUntil([&] { return body->hasFocus(); }));
    }
    // Sends the key to the text field and not to the footer, as a user's typing would, so the
    // footer's shortcut has to catch it on the way.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(body, static_cast<Qt::Key>(key), modifiers);
    }
};

// A loaded tab without a pull request for its branch and with a title filled in, which is the
// state where the footer offers Open.
std::shared_ptr<PullRequestsModel> composer(PullRequestFooterRig& rig) {
    auto model = rig.tab("feature", "main", {rig.countedItem(0, 0)});
    model->setHasLoaded(true);
    model->setPrTitle("Add widgets");
    return model;
}

TEST(PullRequestFooterKeys, CtrlReturnInTheComposersBodyOpensThePullRequestOnce) {
    PullRequestFooterRig rig;
    rig.gh.answer(createWords(false), address + "\n");
    // After creating, the branch is listed again, and this answer lets the model find and select
    // number 42.
    rig.gh.answer(PullRequestFooterRig::branchListing("feature"),
                  PullRequestFooterRig::restAnswer({PullRequestFooterRig::restRow(42, "open")}));
    auto model = composer(rig);
    ComposerWindow tab(rig, model);
    ASSERT_TRUE(tab.footer->control(Control::open));

    // The second press comes while the first open still runs: the busy Open button refuses it.
    tab.press(Qt::Key_Return, Qt::ControlModifier);
    tab.press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(processEventsUntil([&] { return model->selected() && !model->isOpening(); }));
    // The footer catches up after the model, so the Open button's removal gets a wait of its own.
    ASSERT_TRUE(processEventsUntil([&] { return !tab.footer->control(Control::open); }));

    EXPECT_EQ(runsOf(rig, "create").size(), 1u);
    EXPECT_EQ(model->selected()->number, 42);
    EXPECT_EQ(tab.body->toPlainText(), ""); // the field never saw the key
    EXPECT_EQ(rig.utilityTab(), std::nullopt);
    // The composer is gone, so the key is no longer the footer's.
    tab.press(Qt::Key_Return, Qt::ControlModifier);
    // Gives an open started by mistake the chance to run before the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(runsOf(rig, "create").size(), 1u);
}

// In the main window the keys belong to the tab: Ctrl+Return in another pane of the same window
// (an editor answering a waiting edit with the same keys) opens nothing.
TEST(PullRequestFooterKeys, WithAScopeCtrlReturnActsOnlyInsideIt) {
    PullRequestFooterRig rig;
    rig.gh.answer(createWords(false), address + "\n");
    rig.gh.answer(PullRequestFooterRig::branchListing("feature"),
                  PullRequestFooterRig::restAnswer({PullRequestFooterRig::restRow(42, "open")}));
    auto model = composer(rig);
    QWidget window;
    auto* row = new QVBoxLayout(&window);
    auto* elsewhere = new QPlainTextEdit(&window);
    auto* tab = new QWidget(&window);
    auto* column = new QVBoxLayout(tab);
    auto* body = new QPlainTextEdit(tab);
    auto environment = rig.footerEnvironment();
    // Has to be set before the footer is built from this environment. The scope is the tab widget,
    // which contains the body field but not the other editor.
    environment.shortcutScope = tab;
    auto* footer = new PullRequestFooterView(model, environment, tab);
    column->addWidget(body);
    column->addWidget(footer);
    row->addWidget(elsewhere);
    row->addWidget(tab);
    window.resize(720, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    elsewhere->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return elsewhere->hasFocus(); }));
    QTest::keyClick(elsewhere, Qt::Key_Return, Qt::ControlModifier);
    // Without processing events an unwanted open could go unnoticed, as nothing would have had
    // time to start.
    QCoreApplication::processEvents();
    EXPECT_TRUE(runsOf(rig, "create").empty());

    body->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return body->hasFocus(); }));
    QTest::keyClick(body, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(processEventsUntil([&] { return model->selected() && !model->isOpening(); }));
    EXPECT_EQ(runsOf(rig, "create").size(), 1u);

    // A footer made anew for a new model leaves no key behind that would answer twice.
    delete footer;
    // The search goes through the tab and everything below it, so it would also find a shortcut
    // attached to the scope and not to the deleted footer.
    EXPECT_TRUE(tab->findChildren<QShortcut*>().isEmpty());
}

TEST(PullRequestFooterKeys, AFailedOpenBringsTheErrorsTabForward) {
    for (auto which : {Control::open, Control::draftForOpening}) {
        bool draft = which == Control::draftForOpening;
        PullRequestFooterRig rig;
        rig.gh.answer(createWords(draft), "", 1, "GraphQL: No commits between main and feature");
        auto model = composer(rig);
        // Starts the model with the opposite draft setting, so the final check shows that the
        // clicked button set it and that the failure did not put it back.
        model->setPrIsDraft(!draft);
        auto footer = rig.footer(model);
        auto* button = footer->control(which);
        ASSERT_TRUE(button);

        button->click();
        // gh ends with exit code 1 here, and the switch to the "errors" tab is the sign that the
        // failure was handled.
        ASSERT_TRUE(processEventsUntil([&] { return rig.utilityTab() == "errors"; })) << draft;

        auto runs = runsOf(rig, "create");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].arguments.back() == "--draft", draft);
        EXPECT_EQ(model->prIsDraft(), draft);
        EXPECT_EQ(model->prTitle(), "Add widgets"); // kept, to try again
        EXPECT_FALSE(rig.messages().empty());
    }
}

// An open pull request being edited in the window, its title changed.
std::shared_ptr<PullRequestsModel> editing(PullRequestFooterRig& rig) {
    auto model = rig.tab("feature", "main", {rig.countedItem(0, 0)});
    auto summary = listed(7);
    summary.body = "The body as GitHub has it.";
    model->setHasLoaded(true);
    model->setSummaries({summary});
    model->setSelected(summary);
    // Editing starts before the new title and body are set, so that they count as typed changes to
    // pull request 7 and not as its original text.
    model->beginEditing();
    model->setPrTitle("A better title");
    model->setPrBody("A body typed here.");
    return model;
}

TEST(PullRequestFooterKeys, EscapeLeavesTheTitleAndBodyAsOnGitHub) {
    PullRequestFooterRig rig;
    auto model = editing(rig);
    ComposerWindow tab(rig, model);
    ASSERT_TRUE(tab.footer->control(Control::cancelEdit));
    // Merge is not offered during an edit. It must come back when the edit ends, which is checked
    // further down.
    ASSERT_FALSE(tab.footer->control(Control::merge));

    tab.press(Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !tab.footer->control(Control::cancelEdit); }));

    EXPECT_FALSE(model->isEditing());
    EXPECT_EQ(model->selected()->title, "Change 7");
    EXPECT_EQ(model->selected()->body, "The body as GitHub has it.");
    EXPECT_EQ(model->prTitle(), "");
    EXPECT_TRUE(runsOf(rig, "edit").empty());
    rig.drafts->finish();
    // An edit's draft has its own key, the branch's key followed by "#" and the number. Cancelling
    // must remove it, or the dropped text would return with the next edit.
    EXPECT_EQ(rig.store.load().pullRequestDrafts.count(rig.repository.path + "#feature#7"), 0u);
    EXPECT_TRUE(tab.footer->control(Control::merge)); // back with the edit's end
    // Escape means nothing to the footer once the edit is over.
    tab.press(Qt::Key_Escape);
    EXPECT_FALSE(model->isEditing());
}

// The shortcut must obey the same condition as the Save button. A title of only white space turns
// both off, so no gh command runs and no error is reported.
TEST(PullRequestFooterKeys, CtrlReturnSavesTheEditOnlyWhileSaveIsEnabled) {
    PullRequestFooterRig rig;
    rig.gh.answer({"pr", "edit", "7", "--title", "A better title", "--body-file", "*"}, "");
    auto model = editing(rig);
    ComposerWindow tab(rig, model);

    model->setPrTitle(" \t");
    // The button follows the model with a delay, so the key is pressed only after the footer shows
    // the new state.
    ASSERT_TRUE(processEventsUntil([&] { return !tab.footer->control(Control::saveEdit)->isEnabled(); }));
    tab.press(Qt::Key_Return, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(runsOf(rig, "edit").empty());
    EXPECT_TRUE(rig.messages().empty());

    model->setPrTitle("A better title");
    ASSERT_TRUE(processEventsUntil([&] { return tab.footer->control(Control::saveEdit)->isEnabled(); }));
    tab.press(Qt::Key_Return, Qt::ControlModifier);
    // The selected pull request takes the new title once gh has accepted the edit. The opening
    // flag is awaited separately, as saving uses it too.
    ASSERT_TRUE(processEventsUntil([&] { return model->selected()->title == "A better title"; }));
    ASSERT_TRUE(processEventsUntil([&] { return !model->isOpening(); }));

    EXPECT_EQ(runsOf(rig, "edit").size(), 1u);
    EXPECT_TRUE(runsOf(rig, "create").empty());
    EXPECT_EQ(rig.utilityTab(), std::nullopt);
}

} // namespace
} // namespace corvanta::testing

namespace corvanta::testing {
namespace {

// The work started by the button must not depend on the footer staying alive, since a footer can
// be replaced while gh is still running.
TEST(PullRequestFooterKeys, AnOpenOutlivesTheFooterThatStartedIt) {
    PullRequestFooterRig rig;
    std::filesystem::path gate = rig.sandbox / "let-gh-answer";
    rig.gh.answerAfter(gate, createWords(false), "", 1, "GraphQL: No commits between main and feature");
    auto model = composer(rig);
    auto footer = rig.footer(model);
    footer->control(Control::open)->click();
    ASSERT_TRUE(model->isOpening());

    // Destroyed while the open is still waiting, so that the rest of the work runs without its
    // footer.
    footer.reset();
    // The file's existence is the signal, so it is written empty.
    writeFile(gate.string(), "");
    ASSERT_TRUE(processEventsUntil([&] { return !model->isOpening(); }));

    // The failure still brings the Errors tab forward; nothing of the footer is touched.
    EXPECT_EQ(rig.utilityTab(), "errors");
    EXPECT_EQ(runsOf(rig, "create").size(), 1u);
}

} // namespace
} // namespace corvanta::testing
