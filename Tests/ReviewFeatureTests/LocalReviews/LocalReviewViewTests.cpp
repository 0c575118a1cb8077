// The local review sheet: what it shows for each state of the local review and of the diff, when it
// lets the user review, and a real review run from the keyboard through to the fix-prompt sheet.

#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/LocalReviews/LocalReviewRig.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewPromptView.h"
#include "ReviewFeature/LocalReviews/LocalReviewThreadRow.h"
#include "ReviewFeature/LocalReviews/LocalReviewView.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A busy button's faces fade over the quick animation; a picture is taken once the fade has ended.
void settle(BusyButton* button) {
    // The face to wait for is chosen anew on each poll, so a button that changes state meanwhile
    // is still followed. A failed ASSERT returns from this helper alone; the calling test runs on.
    ASSERT_TRUE(processEventsUntil([&] {
        return button->isBusy() ? button->busyFaceOpacity() >= 1.0 : button->normalFaceOpacity() >= 1.0;
    }));
}

// The body mixes Markdown bold with an HTML tag, so a row built from it has to deal with both
// kinds of markup.
ReviewThread finding(const std::string& id, std::optional<std::int64_t> line, bool resolved = false) {
    return ReviewThread::make(id, "src/a.c", line, resolved,
                              {ReviewThreadComment::make("Codex", "**" + id + "** <b>not bold</b>")});
}

// The default instructions are not blank, so a test that does not care about them gets a model
// whose instructions permit a review. The held review is shared by load, save and setResolved, as
// one small store.
LocalReviewModel::Operations stored(std::optional<LocalReview> review, std::string instructions = "Review") {
    LocalReviewModel::Operations made;
    auto held = std::make_shared<std::optional<LocalReview>>(std::move(review));
    made.load = [held] { return *held; };
    made.reviewer = [] { return AgentKind::codexCLI; };
    made.defaultInstructions = [instructions] { return instructions; };
    made.run = [](const std::vector<DiffFile>&, const std::string&, AgentKind, const std::string&) {
        return LocalReview();
    };
    made.revision = [] { return std::string("rev"); };
    made.save = [held](const LocalReview& saved) { *held = saved; };
    made.setResolved = [held](const std::optional<std::string>&, const std::string&, bool) { return *held; };
    return made;
}

// A repository with one uncommitted change and its review model, loaded or not.
struct SheetWorld {
    // Members are initialised in this order and destroyed in reverse: the path needs the sandbox,
    // the observed defaults need the rig, and the diff model goes away before the rig and the
    // repository it was made from.
    GitSandbox sandbox;
    std::string path = sandbox.makeRepository("app").path;
    ReviewRig rig;
    ObservableDefaults defaults{rig.defaults};
    std::unique_ptr<ReviewModel> diff;

    // Without load the diff model is left unread, which is the sheet's waiting state. Without
    // changed the worktree equals its commit, so the uncommitted diff has nothing in it.
    explicit SheetWorld(bool load = true, bool changed = true) {
        sandbox.commitFile(path, "src/a.c", "int a;\n", "Add a");
        if (changed)
            writeFile(path + "/src/a.c", "int a;\nint b;\n");
        diff = rig.model(path);
        // The scope has to be set before the reload, which reads the diff for the scope in force.
        diff->setScope(ReviewScope::uncommitted);
        if (load)
            await(diff->reload());
    }
    // Fingerprints the files the diff model holds now, so call it after a reload; a review stored
    // with this value matches the diff and is current.
    std::string snapshot() const {
        return LocalReviewInput::fingerprint(LocalReviewInput::snapshot(diff->files()));
    }
    // The model comes from the caller, who has to keep it alive as long as the sheet; the tests
    // declare it before the sheet for that reason. No file opener is passed.
    std::unique_ptr<LocalReviewView> sheet(LocalReviewModel& model) {
        return std::make_unique<LocalReviewView>(
            model, *diff, defaults, nullptr, [] {}, ReviewThreadRow::Environment{&rig.defaults, {}});
    }
};

TEST(LocalReviewView, ResultsFollowTheReviewAndTheDiff) {
    using R = LocalReviewView::Results;
    struct Case {
        const char* name;
        // A function rather than a value, because the fingerprint a current review needs exists
        // only once the case's own repository has been loaded.
        std::function<std::optional<LocalReview>(const std::string& snapshot)> review;
        bool loaded;
        bool outdated;
        R results;
        std::size_t rows;
        std::optional<QString> makeFixes; // title; none when there is no button
        bool makeFixesEnabled;
        bool errorShown;
    };
    const std::vector<Case> cases{
        {"no review: the hint",
         [](auto&) { return std::nullopt; },
         true,
         false,
         R::hint,
         0,
         {},
         false,
         false},
        {"the diff not loaded yet",
         [](auto&) { return std::nullopt; },
         false,
         false,
         R::loading,
         0,
         {},
         false,
         false},
        {"no findings",
         [](auto& s) { return LocalReview(AgentKind::codexCLI, s, "rev", {}); },
         true,
         false,
         R::noFindings,
         0,
         {},
         false,
         false},
        {"findings, one resolved: resolved ones stay listed",
         [](auto& s) {
             // Two findings give two rows, but the button's title counts open ones: F1 is open and
             // F2 resolved, hence "Make fixes (1)".
             return LocalReview(AgentKind::codexCLI, s, "rev", {finding("F1", 2), finding("F2", {}, true)});
         },
         true, false, R::findings, 2, QStringLiteral("Make fixes (1)"), true, false},
        {"every finding resolved",
         [](auto& s) { return LocalReview(AgentKind::codexCLI, s, "rev", {finding("F1", 2, true)}); }, true,
         false, R::findings, 1, QStringLiteral("Make fixes (0)"), false, false},
        {"an outdated review keeps its findings",
         [](auto&) { return LocalReview(AgentKind::codexCLI, "other", "rev", {finding("F1", 2)}); }, true,
         true, R::findings, 1, QStringLiteral("Make fixes (1)"), false, false},
        {"a failed review: only its error",
         [](auto& s) {
             // The failed review still carries F1, yet no row and no button are expected: a
             // failure hides the findings stored beside it.
             LocalReview failed(AgentKind::codexCLI, s, "rev", {finding("F1", 2)});
             failed.failure = "The reviewer's answer could not be read.";
             return failed;
         },
         true,
         false,
         R::empty,
         0,
         {},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetWorld world(c.loaded);
        LocalReviewModel model(stored(c.review(c.loaded ? world.snapshot() : "")));
        // Gives the model the files to compare with the stored fingerprint. The review stored
        // under "other" becomes outdated here, while those stored under the world's own snapshot
        // stay current.
        if (c.loaded)
            model.update(world.diff->files());
        auto sheet = world.sheet(model);
        EXPECT_EQ(sheet->results(), c.results);
        EXPECT_EQ(sheet->findingRows().size(), c.rows);
        // The sheet is not shown in this test, so isVisible would be false for every child.
        // isVisibleTo tells whether the child would appear once the sheet does.
        EXPECT_EQ(sheet->outdatedNotice()->isVisibleTo(sheet.get()), c.outdated);
        EXPECT_EQ(sheet->errorText()->isVisibleTo(sheet.get()), c.errorShown);
        // Stops the case when the button's presence is wrong, so the block below cannot go through
        // a null button.
        ASSERT_EQ(sheet->makeFixesButton() != nullptr, c.makeFixes.has_value());
        if (c.makeFixes) {
            EXPECT_EQ(sheet->makeFixesButton()->spokenTitle(), *c.makeFixes);
            EXPECT_EQ(sheet->makeFixesButton()->isEnabled(), c.makeFixesEnabled);
        }
        if (c.results == R::hint) {
            EXPECT_EQ(sheet->findingsText()->text(),
                      "Run a review to see findings here and beneath the changed files.");
        }
        if (c.results == R::noFindings) {
            EXPECT_EQ(sheet->findingsText()->text(), "No findings.");
        }
        if (c.results == R::loading) {
            // value(0) yields an empty string when there are no steps, so a missing step fails the
            // expectation instead of reading past the list.
            EXPECT_TRUE(static_cast<LaunchProgressView*>(sheet->progress())
                            ->stepTexts()
                            .value(0)
                            .startsWith("Waiting on the selected diff"));
        }
        // Inside the sheet a finding is read away from its diff, so each row has to bring the code
        // along.
        for (auto* row : sheet->findingRows())
            EXPECT_TRUE(row->inputs().showsCodeContext);
    }
}

TEST(LocalReviewView, ReviewNeedsInstructionsAndSomethingToReview) {
    struct Case {
        const char* name;
        bool changed;
        std::string instructions;
        bool canReview;
    };
    // Each refused case lacks one thing: the second has a change but blank instructions, the third
    // has instructions but an empty diff. Both are needed for a review.
    for (const auto& c : {Case{"a change and instructions", true, "Look closely", true},
                          Case{"only white space as instructions", true, "  \n\t\n", false},
                          Case{"nothing changed and no commit messages", false, "Look closely", false}}) {
        SCOPED_TRACE(c.name);
        SheetWorld world(true, c.changed);
        LocalReviewModel model(stored(std::nullopt, c.instructions));
        auto sheet = world.sheet(model);
        EXPECT_EQ(sheet->canReview(), c.canReview);
        // The editor shows the instructions exactly as given; white space counts as blank for the
        // decision but is not trimmed from the text.
        EXPECT_EQ(sheet->instructionsEditor()->toPlainText().toStdString(), c.instructions);
    }
    // Editing the instructions writes them into the model and the button follows.
    SheetWorld world;
    // A single space keeps the review refused at first, so the edit below is what allows it.
    LocalReviewModel model(stored(std::nullopt, " "));
    auto sheet = world.sheet(model);
    EXPECT_FALSE(sheet->canReview());
    // Setting the text from code raises the same change signal as typing, so this takes the path a
    // user's edit takes.
    sheet->instructionsEditor()->setPlainText(QStringLiteral("Check the bounds"));
    EXPECT_EQ(model.reviewInstructions(), "Check the bounds");
    EXPECT_TRUE(sheet->canReview());
    // Choosing a reviewer sets the model's.
    sheet->reviewerPicker()->setCurrentIndex(0);
    // Changing a combo box's index from code does not emit activated, which Qt keeps for the
    // user's own choice, so the signal is sent by hand. The model starts with codexCLI, so
    // claudeCode proves that the choice arrived.
    emit sheet->reviewerPicker()->activated(0);
    EXPECT_EQ(model.reviewer(), AgentKind::claudeCode);
}

TEST(LocalReviewView, AReviewStoredElsewhereShowsWhenTheCacheCounterMoves) {
    SheetWorld world;
    auto held = std::make_shared<std::optional<LocalReview>>();
    auto operations = stored(std::nullopt);
    // Replaces the load of the stored operations with one over a review the test holds, so the
    // test can change the storage behind the model's back.
    operations.load = [held] { return *held; };
    LocalReviewModel model(operations);
    auto sheet = world.sheet(model);
    sheet->show();
    EXPECT_EQ(sheet->results(), LocalReviewView::Results::hint);
    *held = LocalReview(AgentKind::codexCLI, world.snapshot(), "rev", {finding("F1", 2)});
    // Goes through the rig's defaults, the store beneath the observed defaults the sheet was
    // given; this notice is what makes the open sheet load the review again.
    UtilityTabTarget::pullRequestCacheChanged(world.rig.defaults);
    EXPECT_TRUE(processEventsUntil([&] { return sheet->findingRows().size() == 1; }));
}

// A codex reviewer that answers only once the test lets it, so the sheet can be seen while it runs.
std::string heldReviewer(LocalReviewRig& rig, const std::string& release) {
    auto tools = rig.fixture.sandbox / "tools";
    std::filesystem::create_directories(tools);
    // The script first drains its input, so the side writing the prompt can finish. It then polls
    // for the release file every 0.02 seconds and finally prints the prepared answer. The path
    // stands in single quotes, so it must not contain one.
    writeFile(tools + "/codex", "#!/bin/sh\ncat > /dev/null\nwhile [ ! -e '" + release +
                                    "' ]; do sleep 0.02; done\ncat \"$CORVANTA_FAKE_AGENT_OUTPUT\"\n");
    // The execute bit is what lets the script be started as a program.
    chmod((tools + "/codex").c_str(), 0755);
    // The list is replaced, not extended, leaving the scripted codex's folder as its one entry.
    rig.service.hostToolFolders = {tools};
    rig.defaults->set("reviewAgent", UserDefaults::Value("codex"));
    return tools;
}

// One long sequence in which each stage starts from the state the last one left: idle, running,
// closed and reopened, findings, fix prompt, and finally a refused second prompt. A stage cannot
// be moved or dropped without checking those after it.
TEST(LocalReviewView, ARealRunFromTheKeyboardToACopiedFixPrompt) {
    application();
    LocalReviewRig rig;
    rig.reviewerAnswers(LocalReviewRig::answer(
        AgentKind::codexCLI,
        Json::array({LocalReviewRig::finding("README", 2, "Say *world* `<b>` properly")})));
    // Nothing exists at this path yet, so the reviewer waits until the test writes the file.
    const std::string release = rig.fixture.sandbox / "release";
    heldReviewer(rig, release);
    // A second rig carries the screen's side, the diff model and the defaults, while the first
    // runs the review. Both work on the same worktree, so the fingerprints they take can agree.
    ReviewRig screen;
    ObservableDefaults defaults(screen.defaults);
    auto diff = screen.model(rig.worktree);
    diff->setScope(ReviewScope::uncommitted);
    await(diff->reload());
    LocalReviewModel model(rig.service, rig.worktree);
    FileOpener opener(screen.defaults, DesktopActions{[] { return false; }, {}, {}});
    QWidget window;
    window.resize(700, 900);
    window.show();
    // The window is the parent but the pointer owns the sheet. Declared later, the sheet is
    // destroyed first and detaches itself, so the window does not delete it again.
    auto sheet = std::make_unique<LocalReviewView>(
        model, *diff, defaults, &opener, [] {}, ReviewThreadRow::Environment{&screen.defaults, {}}, &window);
    sheet->show();
    sheet->activateWindow();
    // Qt delivers keyboard shortcuts to the active window, so the key presses below would be lost
    // if this wait were skipped.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    EXPECT_EQ(sheet->results(), LocalReviewView::Results::hint);
    snapshot(*sheet, QStringLiteral("LocalReviewIdle"));

    QTest::keyClick(sheet.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(processEventsUntil([&] { return model.isRunning(); }));
    EXPECT_EQ(sheet->results(), LocalReviewView::Results::running);
    EXPECT_FALSE(sheet->reviewerPicker()->isEnabled());
    EXPECT_FALSE(sheet->instructionsEditor()->isEnabled());
    EXPECT_FALSE(sheet->canReview());
    EXPECT_FALSE(sheet->promptDisclosure()->isChecked()) << "the prompt group collapsed for the run";
    EXPECT_TRUE(static_cast<LaunchProgressView*>(sheet->progress())
                    ->stepTexts()
                    .value(0)
                    .startsWith(QStringLiteral("Waiting on Codex\u2019s findings")));
    settle(sheet->reviewButton());
    snapshot(*sheet, QStringLiteral("LocalReviewRunning"));
    // A second Ctrl+Return while running starts nothing.
    QTest::keyClick(sheet.get(), Qt::Key_Return, Qt::ControlModifier);
    // Escape closes the sheet while the run goes on; reopened, it shows the run with the prompt expanded.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    // Closing hides the sheet without destroying it, so the same object can be shown again below.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(model.isRunning());
    sheet->show();
    EXPECT_EQ(sheet->results(), LocalReviewView::Results::running);
    // The collapse made at the start of the run does not outlast a reopening, but the expanded
    // editor stays locked until the run ends.
    EXPECT_TRUE(sheet->promptDisclosure()->isChecked());
    EXPECT_FALSE(sheet->instructionsEditor()->isEnabled());

    // The file's existence alone ends the script's loop; its content is not read.
    writeFile(release, "");
    ASSERT_TRUE(processEventsUntil([&] {
        // Waits for both, since the button coming to rest and the row being built need not happen
        // in the same turn of the event loop.
        return !sheet->reviewButton()->isBusy() && sheet->findingRows().size() == 1;
    })) << model.error().value_or("");
    EXPECT_FALSE(model.isOutdated());
    EXPECT_TRUE(model.canPrepare()) << model.error().value_or("");
    ASSERT_TRUE(sheet->makeFixesButton());
    EXPECT_EQ(sheet->makeFixesButton()->spokenTitle(), "Make fixes (1)");
    settle(sheet->reviewButton());
    snapshot(*sheet, QStringLiteral("LocalReviewFindings"));
    sheet->setPalette(darkPalette());
    snapshot(*sheet, QStringLiteral("LocalReviewFindingsDark"));
    // Puts the default palette back, so the dark one does not carry over into the stages that
    // follow.
    sheet->setPalette(QPalette());

    // The finding's edit button opens README at line 2 of the reviewed worktree.
    sheet->findingRows().front()->inputs().onEdit();
    EXPECT_EQ(screen.defaults.string("editorFilePath"), "README");
    EXPECT_EQ(screen.defaults.integer("editorFileLine"), 2);
    EXPECT_EQ(screen.defaults.string("editorFileWorktree"), rig.worktree);

    // Make fixes prepares the prompt, the sheet gives way to the prompt sheet.
    QPointer<LocalReviewView> open(sheet.get());
    sheet->makeFixesButton()->tap();
    ASSERT_TRUE(processEventsUntil([&] { return model.showsPrompt() && !sheet->isVisible(); }))
        << model.error().value_or("");
    ASSERT_NE(model.prompt().find("properly"), std::string::npos);

    // Adds white space around the prompt so that the comparison after copying also proves the text
    // is taken over unchanged rather than trimmed.
    model.setPrompt("\n  " + model.prompt() + "\n\n");
    LocalReviewPromptView prompt(model, defaults, &window);
    prompt.show();
    snapshot(prompt, QStringLiteral("LocalReviewFixPrompt"));
    prompt.setPalette(darkPalette());
    snapshot(prompt, QStringLiteral("LocalReviewFixPromptDark"));
    // Known other text on the clipboard ensures that a match below can come only from this copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    prompt.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&prompt));
    QTest::keyClick(&prompt, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), model.prompt());
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_FALSE(model.showsPrompt());

    // Committing the reviewed change leaves the findings but refuses a new prompt.
    rig.fixture.sandbox.git(rig.worktree, {"commit", "-q", "-am", "World"});
    sheet->show();
    model.setShowsPrompt(false);
    ASSERT_TRUE(sheet->makeFixesButton());
    sheet->makeFixesButton()->tap();
    // isPreparing is also false before a preparation has begun, so the wait asks for the outdated
    // state too, which appears once the diff was read again.
    ASSERT_TRUE(processEventsUntil([&] { return !model.isPreparing() && model.isOutdated(); }));
    EXPECT_FALSE(model.showsPrompt());
    EXPECT_TRUE(sheet->isVisible()) << "nothing prepared: the sheet stays";
}

TEST(LocalReviewView, ARunWithoutFindingsSaysSo) {
    application();
    LocalReviewRig rig;
    // An empty list of findings is a proper answer, not a failure: the sheet has to end in
    // noFindings and offer no fix button.
    rig.reviewerAnswers(LocalReviewRig::answer(AgentKind::codexCLI, Json::array()));
    ReviewRig screen;
    ObservableDefaults defaults(screen.defaults);
    auto diff = screen.model(rig.worktree);
    diff->setScope(ReviewScope::uncommitted);
    await(diff->reload());
    LocalReviewModel model(rig.service, rig.worktree);
    LocalReviewView sheet(
        model, *diff, defaults, nullptr, [] {}, ReviewThreadRow::Environment{&screen.defaults, {}});
    sheet.show();
    ASSERT_TRUE(sheet.canReview());
    sheet.reviewButton()->tap();
    ASSERT_TRUE(processEventsUntil([&] { return !sheet.reviewButton()->isBusy(); }));
    EXPECT_EQ(sheet.results(), LocalReviewView::Results::noFindings) << model.error().value_or("");
    EXPECT_FALSE(sheet.makeFixesButton());
    settle(sheet.reviewButton());
    snapshot(sheet, QStringLiteral("LocalReviewNoFindings"));
    sheet.setPalette(darkPalette());
    snapshot(sheet, QStringLiteral("LocalReviewNoFindingsDark"));
}

TEST(LocalReviewPromptView, CopiesOnlyAPromptWithTextAndAlwaysCloses) {
    struct Case {
        const char* name;
        std::string prompt;
        bool canCopy;
    };
    for (const auto& c : {Case{"blank lines only", "\n \n\t\n", false},
                          Case{"text with white space around it", "\n  Fix it.\n\n", true}}) {
        SCOPED_TRACE(c.name);
        ReviewRig screen;
        ObservableDefaults defaults(screen.defaults);
        LocalReviewModel model(stored(std::nullopt));
        model.setPrompt(c.prompt);
        model.setShowsPrompt(true);
        LocalReviewPromptView prompt(model, defaults);
        prompt.show();
        EXPECT_EQ(prompt.copyButton()->isEnabled(), c.canCopy);
        // Marks the clipboard, so the blank case can show that it was left alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Called directly instead of through the button, which is disabled in the blank case, so
        // the method's own refusal is tested as well.
        prompt.copyPrompt();
        // What is copied is the whole prompt with its outer white space: "\n  Fix it.\n\n" arrives
        // with both line breaks at its end.
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.canCopy ? c.prompt : "before");
        // A successful copy closes the sheet. A refused one leaves it open, and Escape then closes
        // it; both ways clear showsPrompt in the model.
        EXPECT_EQ(prompt.isVisible(), !c.canCopy);
        if (prompt.isVisible()) {
            QTest::keyClick(&prompt, Qt::Key_Escape);
            EXPECT_FALSE(prompt.isVisible());
        }
        EXPECT_FALSE(model.showsPrompt());
        EXPECT_EQ(model.prompt(), c.prompt) << "the prompt stays in the model";
    }
}

} // namespace
