/*
 * Checks what the review screen shows in place of its diff list and when it offers to reject
 * selected lines. Two tables first call the static decisions of ReviewView, diffListContent and
 * canRejectSelected, on models whose state is set by hand. The later tests open a real screen over
 * a repository and follow the same decisions into panels, footer and context menu, reloading the
 * model after each change on disk. The last one goes through the menu until the selected line is
 * gone from the file.
 */
#include "ReviewFeature/Diff/DiffFileSection.h"
#include "ReviewFeature/Diff/DiffHunkTextView.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"
#include "ReviewFeatureTests/Review/ReviewViewRig.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::processEventsUntil;
using testing::ReviewViewRig;
using Content = ReviewView::DiffListContent;
using Scope = ReviewModel::Scope;

DiffFile changedFile() {
    return DiffFile("a.txt", {DiffHunk{1, 1, {{DiffLine::Kind::addition, "a"}}}});
}

// Used both as a GitHub conversation on the model and as a finding inside a local review.
ReviewThread conversation() {
    return ReviewThread::make("T1", "a.txt", 1, false, {{std::nullopt, "User", "ann", "Why?"}});
}

// The review is captured by value and returned by each load; nullopt means that none is stored.
// Saving drops its argument, and run stays unset, so a test that starts a review has to supply it.
LocalReviewModel::Operations storedReview(std::optional<LocalReview> review) {
    LocalReviewModel::Operations made;
    made.load = [review] { return review; };
    made.reviewer = [] { return AgentKind::claudeCode; };
    made.defaultInstructions = [] { return std::string(); };
    made.revision = [] { return std::string("revision"); };
    made.save = [](const LocalReview&) {};
    return made;
}

// The decision goes in order: not loaded, then unavailable, then whether there is anything to
// list. The first rows also set a later condition, so that swapping two checks would fail. Files,
// conversations and local findings each suffice for the list.
TEST(ReviewViewDiffListTests, ContentFollowsItsOrderOfTests) {
    struct Case {
        const char* name;
        bool loaded;
        bool available;
        bool files;
        bool threads;
        std::optional<LocalReview> review;
        Content content;
    };
    const LocalReview withFinding(AgentKind::claudeCode, "s", "r", {conversation()});
    // A finished review with no findings has nothing to list, so it must count the same as no
    // review.
    const LocalReview withoutFinding(AgentKind::claudeCode, "s", "r", {});
    const std::vector<Case> cases = {
        {"not loaded, even with files", false, false, true, false, std::nullopt, Content::notLoaded},
        {"unavailable wins over no changes", true, false, false, false, std::nullopt,
         Content::repositoryUnavailable},
        {"unavailable wins over files", true, false, true, false, std::nullopt,
         Content::repositoryUnavailable},
        {"nothing at all", true, true, false, false, std::nullopt, Content::noChanges},
        {"a review without findings", true, true, false, false, withoutFinding, Content::noChanges},
        {"only a GitHub conversation", true, true, false, true, std::nullopt, Content::files},
        {"only local findings", true, true, false, false, withFinding, Content::files},
        {"files", true, true, true, false, std::nullopt, Content::files},
    };
    testing::ReviewRig reviews;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The row's state goes in through the setters alone and no load is awaited, so the path
        // needs no repository behind it.
        auto model = reviews.model("/nowhere");
        model->setHasLoaded(row.loaded);
        model->setIsRepositoryAvailable(row.available);
        if (row.files)
            model->setFiles({changedFile()});
        if (row.threads)
            model->setThreads({conversation()});
        LocalReviewModel localReview(storedReview(row.review));
        EXPECT_EQ(ReviewView::diffListContent(*model, localReview), row.content);
    }
}

// Rejecting needs a selected line, the uncommitted or last-commit scope, no stack entry on show
// and no local review running. Each disabled row breaks just one of these, so a failing row names
// the condition that was lost.
TEST(ReviewViewDiffListTests, RejectSelectedLinesOnlyWhereTheLinesCanBeTakenOut) {
    struct Case {
        const char* name;
        bool selected;
        Scope scope;
        bool readOnly;
        bool busy;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"selected, uncommitted", true, Scope::uncommitted, false, false, true},
        {"selected, last commit", true, Scope::lastCommit, false, false, true},
        {"nothing selected", false, Scope::uncommitted, false, false, false},
        {"branch scope", true, Scope::branch, false, false, false},
        {"upstream scope", true, Scope::upstream, false, false, false},
        {"stack entry shown", true, Scope::uncommitted, true, false, false},
        {"local review running", true, Scope::uncommitted, false, true, false},
    };
    testing::ReviewRig reviews;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto model = reviews.model("/nowhere");
        model->setFiles({changedFile()});
        model->setScope(row.scope);
        // The file keeps its entry even with no line selected, so an empty set has to count as
        // nothing selected.
        model->setSelections({{"a.txt", row.selected ? DiffSelectionSet{{0, 0}} : DiffSelectionSet{}}});
        if (row.readOnly)
            model->setStackTarget(ReviewModel::StackTarget{"main", "feature"});
        // Keeps the review running for as long as the check needs. In rows that are not busy
        // nobody waits on it.
        std::promise<void> release;
        auto operations = storedReview(LocalReview(AgentKind::claudeCode, "s", "r", {}));
        // The future is shared because the operation is stored as a copyable function, and a plain
        // future cannot be copied.
        operations.run = [gate = release.get_future().share()](const std::vector<DiffFile>&,
                                                               const std::string&, AgentKind reviewer,
                                                               const std::string&) {
            // This blocks whichever thread runs the review, so start() has to return before the
            // run ends; otherwise the test would hang before it reached the release.
            gate.wait();
            return LocalReview(reviewer, "s", "r", {});
        };
        LocalReviewModel localReview(operations);
        // Holds a task only in the busy row, which must be finished before the local model it
        // works on is destroyed.
        std::optional<QCoro::Task<>> running;
        if (row.busy)
            running.emplace(localReview.start({changedFile()}, ""));
        EXPECT_EQ(ReviewView::canRejectSelected(*model, localReview), row.enabled);
        // Opened after the check, so that the review still counts as running there, and before the
        // await, which could not finish otherwise.
        release.set_value();
        if (running)
            testing::await(std::move(*running));
    }
}

// What the screen shows for a clean worktree, and for one whose folder went away while shown.
TEST(ReviewViewDiffListTests, CleanWorktreeShowsNoChangesAndAMissingOneIsUnavailable) {
    ReviewViewRig rig;
    // Set before the screen is made, so that its first load is already in this scope. The branch's
    // own commit is then no change, and the worktree counts as clean.
    rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
    auto view = rig.view();
    ASSERT_EQ(view->shownDiffListContent(), Content::noChanges);
    ASSERT_NE(view->noChangesPanel(), nullptr);
    EXPECT_NE(view->noChangesPanel()->findChild<QLabel*>("panelTitle"), nullptr);
    EXPECT_EQ(view->noChangesPanel()->findChild<QLabel*>("panelTitle")->text(), "No changes");
    EXPECT_TRUE(view->footerSlot()->isVisible());

    // Saves a picture to look at; whether saving worked is not checked.
    view->grab().save(QString::fromLatin1(CORVANTA_TEST_BINARY_DIR "/ReviewScreenNoChanges.png"));

    // A change appears: the list replaces the panel.
    rig.write("feature.txt", "two\n");
    // The test asks for the reload itself, so the new content is there once the await returns.
    testing::await(view->model().reload());
    EXPECT_EQ(view->shownDiffListContent(), Content::files);
    ASSERT_NE(view->fileList(), nullptr);
    EXPECT_EQ(view->fileList()->fileCount(), 1u);

    // Takes the worktree and its .git folder away together while the screen is still open on them.
    std::filesystem::remove_all(rig.path);
    testing::await(view->model().reload());
    EXPECT_EQ(view->shownDiffListContent(), Content::repositoryUnavailable);
    ASSERT_NE(view->unavailablePanel(), nullptr);
    EXPECT_EQ(view->unavailablePanel()->findChild<QLabel*>("panelTitle")->text(),
              "Git repository unavailable");
    EXPECT_EQ(view->unavailablePanel()->findChild<QLabel*>("panelDescription")->text(),
              "Restore this worktree and its Git metadata, then refresh.");
    EXPECT_FALSE(view->footerSlot()->isVisible());
    // The footer itself is gone, not just hidden, so a pointer taken from footer() earlier must
    // not be used after such a reload.
    EXPECT_EQ(view->footer(), nullptr);
}

// The row of a launch whose worktree is still being made: the screen says so, not that a repository is
// missing, also once the model has tried to load the path that does not exist yet.
TEST(ReviewViewDiffListTests, ALaunchsRowSaysItsWorktreeIsBeingMade) {
    ReviewViewRig rig;
    rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
    auto view = rig.view();
    // The marker inside the path is what tells a worktree still being made from one that has gone
    // missing. The folder is never created here.
    const auto pending = rig.path + std::string(Worktree::placeholderMarker) + "fix-the-login";
    view->setWorktree(Worktree{"app", rig.path, "fix-the-login", pending});
    // Settling needs hasLoaded, so the model has already tried the missing path by the time the
    // panel is checked.
    ASSERT_TRUE(ReviewViewRig::settle(*view));
    EXPECT_EQ(view->shownDiffListContent(), Content::worktreeBeingMade);
    ASSERT_NE(view->unavailablePanel(), nullptr);
    EXPECT_EQ(view->unavailablePanel()->findChild<QLabel*>("panelTitle")->text(), "Making the worktree");
    EXPECT_EQ(view->unavailablePanel()->findChild<QLabel*>("panelDescription")->text(),
              "The review opens once the launch has made it.");
    view->grab().save(QString::fromLatin1(CORVANTA_TEST_BINARY_DIR "/ReviewScreenWorktreeBeingMade.png"));
}

// A new worktree shows nothing until its own first diff has loaded.
TEST(ReviewViewDiffListTests, AreaIsEmptyUntilTheNewWorktreeHasLoaded) {
    ReviewViewRig rig;
    rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
    // Gives the first worktree a file to list; without it, a list left standing after the switch
    // would go unnoticed.
    rig.write("feature.txt", "two\n");
    auto view = rig.view();
    ASSERT_EQ(view->shownDiffListContent(), Content::files);
    auto other = rig.fixture.sandbox.makeRepository("other");

    view->setWorktree(Worktree{"other", other.path, "main", other.path});
    // Checked before any events are processed, so the old diff has to be dropped within
    // setWorktree itself and not when the new one arrives.
    EXPECT_EQ(view->shownDiffListContent(), Content::notLoaded);
    EXPECT_EQ(view->fileList(), nullptr);
    ASSERT_TRUE(ReviewViewRig::settle(*view));
    // Only the end of the loading matters here; what the second repository shows is left open.
    EXPECT_NE(view->shownDiffListContent(), Content::notLoaded);
}

// The menu a right-click over the first hunk's lines brings up, and its action titles.
QMenu* hunkTextMenu(ReviewView& view, const std::string& path) {
    // The sections and their hunk views have to be in place before one can be looked up and
    // clicked.
    view.fileList()->settle();
    auto* section = view.fileList()->section(path);
    if (!section || section->hunkCount() == 0)
        return nullptr;
    auto* text = section->hunkView(0);
    // Menus of earlier calls would be found again below. The list is a copy, so deleting while
    // going through it is fine.
    for (auto* old : section->findChildren<QMenu*>())
        delete old;
    // Halfway across and a few pixels down, which falls on the top of the hunk's text.
    const QPoint at(text->viewport()->width() / 2, 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, text->viewport()->mapToGlobal(at));
    // The event is delivered before this returns, so the menu can be looked for at once.
    QApplication::sendEvent(text->viewport(), &event);
    auto menus = section->findChildren<QMenu*>();
    // The section's object tree still owns the menu. The caller only borrows it, and the next call
    // for the same file deletes it.
    return menus.isEmpty() ? nullptr : menus.front();
}

// Matches the whole title exactly and gives null if no action has it.
QAction* actionTitled(QMenu& menu, const QString& title) {
    for (auto* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Right-clicking the lines one selected offers to reject them there, beside the hunk's own copy.
TEST(ReviewViewDiffListTests, HunkTextMenuHoldsRejectSelectedLinesBesideCopyHunk) {
    struct Case {
        const char* name;
        bool selected;
        Scope scope;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"a selected line, uncommitted", true, Scope::uncommitted, true},
        {"nothing selected", false, Scope::uncommitted, false},
        {"a selected line in the branch scope", true, Scope::branch, false},
    };
    ReviewViewRig rig;
    rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
    rig.write("feature.txt", "one\ntwo\n");
    auto view = rig.view();
    ASSERT_EQ(view->shownDiffListContent(), Content::files);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ReviewViewRig::showScope(*view, row.scope);
        // Set after the scope's diff has loaded, so that the indices refer to the lines now shown.
        view->model().setSelections(
            {{"feature.txt", row.selected ? DiffSelectionSet{{0, 1}} : DiffSelectionSet{}}});
        auto* menu = hunkTextMenu(*view, "feature.txt");
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(actionTitled(*menu, "Copy hunk"), nullptr);
        auto* reject = actionTitled(*menu, "Reject Selected Lines");
        ASSERT_NE(reject, nullptr);
        // The action is there in each row and only its enabled state differs: it is greyed out
        // rather than left out.
        EXPECT_EQ(reject->isEnabled(), row.enabled);
        menu->close();
    }

    // Chosen there, it takes the selected line back out of the worktree.
    ReviewViewRig::showScope(*view, Scope::uncommitted);
    // The last row left the selection on the branch scope's diff, so it is made again for the
    // uncommitted one.
    view->model().setSelections({{"feature.txt", DiffSelectionSet{{0, 1}}}});
    auto* menu = hunkTextMenu(*view, "feature.txt");
    ASSERT_NE(menu, nullptr);
    actionTitled(*menu, "Reject Selected Lines")->trigger();
    // Triggering only starts the work. The status text marks its end, and the file must not be
    // read before that.
    EXPECT_TRUE(processEventsUntil([&] { return view->model().status() == "Rejected selected lines."; }));
    // Only the added "two" is taken out; the committed line stays, which brings the file back to
    // its committed content.
    EXPECT_EQ(testing::readFile(rig.path + "/feature.txt"), "one\n");
}

} // namespace
} // namespace corvanta
