// The sidebar list over a model on real repositories: rows kept in place, clicks, collapsing, the
// popovers and the delete confirmation.
#include "DashboardFeature/Sidebar/CollapsedRepositories.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/Controls/SidebarIcon.h"
#include "DashboardFeature/Sidebar/Rows/RepositoryHeader.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Members initialise in declaration order, so the rig exists before the repository, and the
// repository before its two worktrees. SetUp then hands the model one group whose item order the
// tests rely on: the main checkout at index 0, feature at 1 and other at 2.
struct DashboardViewTest : ::testing::Test {
    SidebarRig rig;
    Repository app = rig.makeRepository("app");
    std::string feature = rig.addWorktree(app, "feature/x", "feature-x");
    std::string other = rig.addWorktree(app, "other", "other");

    void SetUp() override {
        RepositoryGroup group{app, {}, "main"};
        group.items = {SidebarRig::item(app, app.path, "main"), SidebarRig::item(app, feature, "feature/x"),
                       SidebarRig::item(app, other, "other")};
        rig.dashboard->setGroups({group});
    }
    // Returns a copy taken from the model's current groups, so it reflects the last setGroups and
    // not later changes on disk. It searches the first group only, and an unknown path gives a
    // default item instead of failing the test, so pass only paths that SetUp listed.
    WorktreeItem itemAt(const std::string& path) const {
        for (const auto& item : rig.dashboard->groups().front().items)
            if (item.worktree.path == path)
                return item;
        return {};
    }
};

TEST_F(DashboardViewTest, ARefreshedRowKeepsItsWidgetSelectionAndPopover) {
    auto view = rig.view();
    rig.dashboard->setSelection(itemAt(feature));
    // Both pointers are taken before the refresh so that identity can be compared after it. The
    // row that changes must keep its outer widget, and the row that does not change must keep even
    // the content inside it.
    auto* kept = view->row(feature);
    auto* untouched = view->row(other)->content();
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->isSelected());
    view->setPendingStack(itemAt(feature));

    auto groups = rig.dashboard->groups();
    // Only items[1], the feature row, differs from what the model already holds. Setting the
    // edited copy back stands for a refresh that found new facts about one worktree.
    groups.front().items[1].isDirty = true;
    groups.front().items[1].aheadOfUpstream = 2;
    rig.dashboard->setGroups(groups);

    EXPECT_EQ(view->row(feature), kept);
    EXPECT_TRUE(kept->isSelected());
    // Two commits ahead give "↑2" and the dirty flag adds "±", which proves that the kept widget
    // was updated and not merely left alone.
    EXPECT_EQ(kept->findChild<QLabel*>("counts")->text(), QStringLiteral("↑2 ±"));
    EXPECT_EQ(view->row(other)->content(), untouched);
    ASSERT_TRUE(view->pendingStack());
    EXPECT_EQ(view->pendingStack()->worktree.path, feature);
}

TEST_F(DashboardViewTest, AClickSelectsARowButNotOneBeingDeleted) {
    auto view = rig.view();
    view->resize(300, 400);
    rig.dashboard->setDeletingPaths({feature});
    auto* deleting = view->row(feature);
    ASSERT_TRUE(deleting->isDeleting());
    // The same button and position are used on the other row below, where the click does select.
    // The empty list here therefore comes from the deletion and not from a click that missed.
    QTest::mouseClick(deleting, Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_TRUE(rig.selected.empty());
    QTest::mouseClick(view->row(other), Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_EQ(rig.selected, std::vector<std::string>{other});
    // An empty set ends the deleting state. The row is looked up again by path instead of reusing
    // the earlier pointer.
    rig.dashboard->setDeletingPaths({});
    EXPECT_FALSE(view->row(feature)->isDeleting());
}

TEST_F(DashboardViewTest, CollapsingWritesTheDefaultAndHidesTheRows) {
    auto view = rig.view();
    // The group holds three items, one of them the main checkout, and the label is expected to
    // read two.
    EXPECT_EQ(view->header(app.path)->countLabel()->text(), "(2)");
    view->header(app.path)->expansionButton()->click();
    // With a single collapsed repository the stored string is exactly its path, with no newline
    // after it.
    EXPECT_EQ(rig.defaults->string(CollapsedRepositories::defaultsKey), app.path);
    // A collapsed group has no row objects to find: row() returns null, so callers have to check
    // its result after a collapse.
    EXPECT_EQ(view->row(feature), nullptr);
    // The chevron stands at 0 degrees while collapsed and at 90 while expanded.
    EXPECT_EQ(view->header(app.path)->chevron()->rotation(), 0);
    EXPECT_EQ(view->header(app.path)->expansionButton()->toolTip(), "Expand app");
    // A write by the model (a reveal) shows at once.
    rig.defaults->set(CollapsedRepositories::defaultsKey, UserDefaults::Value("/elsewhere\n"));
    // The new value names only "/elsewhere", so app no longer counts as collapsed and its rows
    // return. The test waits because the change may need turns of the event loop to reach the
    // view.
    ASSERT_TRUE(processEventsUntil([&] { return view->row(feature) != nullptr; }));
    EXPECT_EQ(view->header(app.path)->chevron()->rotation(), 90);
}

TEST_F(DashboardViewTest, NewSessionAndNewRepositoryButtons) {
    auto view = rig.view();
    // A base left over from an earlier session is planted first, so the check for nullopt shows
    // that the button clears it. Without this line the check could pass on a value that was never
    // set.
    rig.dashboard->setNewSessionBase("old");
    view->header(app.path)->newSessionButton()->click();
    EXPECT_EQ(rig.dashboard->newSessionBase(), std::nullopt);
    EXPECT_EQ(rig.dashboard->newSessionRepository(), app);
    EXPECT_TRUE(rig.dashboard->showsNewSession());
    // The button also asks for the repository's main checkout, exactly once.
    EXPECT_EQ(rig.mainCheckouts, std::vector<std::string>{app.path});
    EXPECT_EQ(view->header(app.path)->newSessionButton()->accessibleName(), "New session in app");

    view->newRepositoryRow()->click();
    // This button works on no repository in particular, so it is reached through the view and not
    // through a header.
    EXPECT_TRUE(rig.dashboard->showsRepositoryFinder());
}

TEST_F(DashboardViewTest, OnePopoverPerKindIsOpen) {
    SidebarActions actions = rig.actions();
    std::vector<std::function<void()>> finishers;
    // Each completion callback is kept so that it can be called long after its popover was
    // replaced. The list fills in opening order: index 0 is the stack popover of feature, 1 the
    // branch switch of feature, 2 the stack popover of other.
    actions.stackPopover = [&](const WorktreeItem& item, std::function<void()> finished) {
        finishers.push_back(finished);
        return new QLabel(QString::fromStdString(item.worktree.path));
    };
    // The copy captures the same list by reference, so popovers of both kinds add to it.
    actions.branchSwitchPopover = actions.stackPopover;
    // The view is built by hand here so that it gets the changed actions.
    DashboardView view(*rig.dashboard, rig.observed, rig.avatars, actions, "/home/nobody", false);
    view.show();
    view.setPendingStack(itemAt(feature));
    // A QPointer turns null when its widget is destroyed, which lets the test watch the popover
    // go. A plain pointer would dangle after the replacement.
    QPointer<QWidget> first = view.stackPopover();
    ASSERT_TRUE(first);
    view.setPendingBranchSwitch(itemAt(feature));
    EXPECT_TRUE(first && first->isVisible()) << "another kind leaves it open";

    // Asking for the same kind on another row replaces the popover. The pending value changes
    // within the call, while the old widget is destroyed later through the event loop; the value
    // has to survive that destruction, so it is checked before and after.
    view.setPendingStack(itemAt(other));
    ASSERT_TRUE(view.pendingStack()) << "at once";
    ASSERT_TRUE(processEventsUntil([&] { return first.isNull(); }));
    ASSERT_TRUE(view.pendingStack());
    EXPECT_EQ(view.pendingStack()->worktree.path, other);
    ASSERT_NE(view.stackPopover(), nullptr);
    // The first row's late completion does not clear the second row's value.
    finishers.front()();
    ASSERT_TRUE(view.pendingStack());
    // A dismissal by the user clears exactly its own value.
    view.stackPopover()->close();
    ASSERT_TRUE(processEventsUntil([&] { return !view.pendingStack(); }));
    // The branch switch was set much earlier and is still pending, so closing one kind leaves the
    // value of the other kind alone.
    ASSERT_TRUE(view.pendingBranchSwitch());
}

TEST_F(DashboardViewTest, TheConfirmationReadsTheWorktreeAfresh) {
    auto view = rig.view();
    // The last refresh saw it clean; the agent writes afterwards.
    std::ofstream(feature + "/notes.txt") << "unsaved\n";
    // The spy is attached before the request because the dialog appears only after the worktree
    // has been read. Its count adds up over the whole test, which is why the second dialog is
    // awaited as 2.
    QSignalSpy shown(view.get(), &DashboardView::deleteConfirmationShown);
    // No refusal is passed and the item still says clean, so the mention of uncommitted changes
    // can only come from a new look at the worktree, where notes.txt is an untracked file.
    view->requestDelete(itemAt(feature), std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return shown.count() == 1; }));
    auto* box = view->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete the worktree for feature/x?");
    EXPECT_EQ(box->informativeText(), "This permanently discards its uncommitted changes. Conversations stay "
                                      "readable on the repository page.");

    box->button(QMessageBox::Cancel)->click();
    // No events are processed between the click and this check, so the pending value has to be
    // cleared within the click itself.
    EXPECT_FALSE(view->pendingForceDelete());
    EXPECT_TRUE(rig.deleted.empty());

    // A clean worktree with the refusal of a clean-up: the refusal's reason is named.
    view->requestDelete(itemAt(other), CleanupRefusal::unmerged);
    // Nothing was written into this worktree, so the wording about commits has to come from the
    // refusal passed in.
    ASSERT_TRUE(processEventsUntil([&] { return shown.count() == 2; }));
    EXPECT_EQ(
        view->deleteConfirmation()->informativeText(),
        "This permanently discards commits not on the default branch. Conversations stay readable on the "
        "repository page.");
    // The delete button is found by its object name because it is not one of the message box's
    // standard buttons looked up by role, as Cancel is above.
    view->deleteConfirmation()->findChild<QAbstractButton*>("deleteButton")->click();
    EXPECT_EQ(rig.deleted, std::vector<std::string>{other});
    EXPECT_FALSE(view->pendingForceDelete());
}

TEST_F(DashboardViewTest, ARefusedCleanUpAsksWhetherToForceIt) {
    SidebarActions actions = rig.actions();
    // Empty means that the clean-up went through. The action captures it by reference, so the test
    // changes the outcome between two calls without building a new view.
    std::optional<CleanupRefusal> answer;
    std::vector<std::string> cleaned;
    actions.cleanUp = [&](const WorktreeItem& item,
                          std::function<void(std::optional<CleanupRefusal>)> answered) {
        cleaned.push_back(item.worktree.path);
        // The answer is given inside the call, so the checks after the first clean-up need no
        // waiting.
        answered(answer);
    };
    DashboardView view(*rig.dashboard, rig.observed, rig.avatars, actions, "/home/nobody", false);
    QSignalSpy shown(&view, &DashboardView::deleteConfirmationShown);

    view.cleanUp(itemAt(other));
    EXPECT_EQ(cleaned, std::vector<std::string>{other});
    EXPECT_FALSE(view.pendingForceDelete()) << "a clean-up that went through asks nothing";

    // The last refresh saw the row clean; the model's refusal still names its reason.
    answer = CleanupRefusal::dirty;
    view.cleanUp(itemAt(other));
    ASSERT_TRUE(processEventsUntil([&] { return shown.count() == 1; }));
    // The pending value carries the path together with the refusal, and the dialog's text depends
    // on that refusal.
    ASSERT_EQ(view.pendingForceDelete(), (PendingForceDelete{other, CleanupRefusal::dirty}));
    EXPECT_EQ(
        view.deleteConfirmation()->informativeText(),
        "This permanently discards its uncommitted changes. Conversations stay readable on the repository "
        "page.");
    // Rejecting the dialog stands for closing it without pressing a button, and it must clear the
    // pending value just as Cancel does.
    view.deleteConfirmation()->reject();
    EXPECT_FALSE(view.pendingForceDelete()) << "a dismissal leaves nothing pending";
    EXPECT_TRUE(rig.deleted.empty());
}

TEST_F(DashboardViewTest, ALaterDeleteRequestReplacesThePendingOne) {
    auto view = rig.view();
    QSignalSpy shown(view.get(), &DashboardView::deleteConfirmationShown);
    view->requestDelete(itemAt(feature), std::nullopt);
    view->requestDelete(itemAt(other), std::nullopt);
    // Both requests are made before any events run. Waiting for at least one dialog keeps the test
    // independent of whether the first request still manages to show its own; what counts is that
    // the dialog found afterwards is about other.
    ASSERT_TRUE(processEventsUntil([&] { return shown.count() >= 1; }));
    ASSERT_TRUE(view->pendingForceDelete());
    EXPECT_EQ(view->pendingForceDelete()->path, other);
    EXPECT_EQ(view->deleteConfirmation()->text(), "Delete the worktree for other?");
}

TEST_F(DashboardViewTest, SelectionColoursFollowTheWindowsActivation) {
    auto view = rig.view();
    rig.dashboard->setSelection(itemAt(feature));
    auto* row = view->row(feature);
    // Expected colours come from the row's own palette, so the test holds under whichever theme it
    // runs.
    const auto palette = row->palette();
    // The first argument is the selection and the second the window's activation; the third stays
    // false throughout. The state is set directly, so no window has to gain or lose activation for
    // real.
    row->setState(true, true, false);
    EXPECT_EQ(row->highlightFill(), palette.color(QPalette::Active, QPalette::Highlight));
    EXPECT_TRUE(row->content()->isEmphasized());
    row->setState(true, false, false);
    EXPECT_EQ(row->highlightFill(), palette.color(QPalette::Inactive, QPalette::Highlight));
    EXPECT_FALSE(row->content()->isEmphasized());
    // An unselected row has a fully transparent fill, so only the alpha is compared.
    row->setState(false, false, false);
    EXPECT_EQ(row->highlightFill().alpha(), 0);
}

TEST_F(DashboardViewTest, OutsideTextIsShownAsWritten) {
    auto groups = rig.dashboard->groups();
    // A branch name can contain markup characters. A QLabel left on its automatic text format
    // would take this one for rich text and try to render an image instead of showing the name.
    groups.front().items[1].worktree.branch = "<img src=/dev/zero>";
    rig.dashboard->setGroups(groups);
    auto view = rig.view();
    auto* title = view->row(feature)->findChild<QLabel*>("title");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<img src=/dev/zero>");
}

// A list longer than any screen shows its first rows at once; the others follow its first frame, or
// come anyway when it is never shown, each in its place.
TEST(LongSidebarTest, EveryRowComesInItsPlaceAfterTheFirstFrame) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        // Each round gets its own rig, so rows built while shown cannot help the round that is
        // never shown.
        SidebarRig rig;
        std::vector<RepositoryGroup> groups;
        std::vector<std::string> paths;
        // Twenty repositories of ten rows make 200 paths in one flat list, where row w of
        // repository r sits at index r * 10 + w.
        for (int r = 0; r < 20; ++r) {
            const auto name = "repository-" + std::to_string(r);
            Repository repository{name, rig.sandbox / name};
            RepositoryGroup group{repository, {}, "main"};
            for (int w = 0; w < 10; ++w) {
                paths.push_back(rig.sandbox / ("worktrees/" + name + "/" + std::to_string(w)));
                group.items.push_back(
                    SidebarRig::item(repository, paths.back(), "feature-" + std::to_string(w)));
            }
            groups.push_back(std::move(group));
        }
        rig.dashboard->setGroups(groups);
        auto view = rig.view();
        // The first row must exist as soon as the view does, before any events are processed.
        ASSERT_NE(view->row(paths.front()), nullptr);
        if (shown) {
            view->resize(300, 600);
            view->show();
        }
        ASSERT_TRUE(processEventsUntil([&] {
            return std::all_of(paths.begin(), paths.end(), [&](const auto& path) { return view->row(path); });
        }));
        // Rows get their y positions only when the layout runs. It is forced here so that
        // positions are current, also in the round where no window is shown.
        view->widget()->layout()->activate();
        for (std::size_t i = 1; i < paths.size(); ++i)
            EXPECT_GT(view->row(paths[i])->y(), view->row(paths[i - 1])->y()) << paths[i];
        // Each header must lie below the last row of the group before it: for r = 1 that is
        // paths[9], the tenth row of repository 0.
        for (int r = 1; r < 20; ++r)
            EXPECT_GT(view->header(groups[r].repository.path)->y(), view->row(paths[r * 10 - 1])->y());
    }
}

TEST(SidebarIconTest, HighlightFollowsHoverOrFocusAndTurnsAnimated) {
    // Widgets need a running application object, and this test has no rig, so it asks for one
    // first.
    application();
    InMemoryUserDefaults defaults;
    QWidget button;
    button.setFocusPolicy(Qt::StrongFocus);
    SidebarIcon icon("chevron.right", 4, 0, defaults, &button, &button);
    // The events are made by hand and sent straight to the widgets, so the test depends neither on
    // the real pointer nor on the window getting focus.
    QEvent enter(QEvent::Enter);
    QFocusEvent focusIn(QEvent::FocusIn);
    QFocusEvent focusOut(QEvent::FocusOut);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &focusIn);
    EXPECT_TRUE(icon.isHighlighted());
    // Focus events go to the button and hover events to the icon. Leaving with the pointer while
    // the button still has focus must not end the highlight, as either one is enough.
    QApplication::sendEvent(&icon, &enter);
    QApplication::sendEvent(&icon, &leave);
    EXPECT_TRUE(icon.isHighlighted()) << "focus keeps it";
    // isHighlighted() changes at once, while the opacity gets to its target through an animation
    // and has to be awaited.
    ASSERT_TRUE(
        processEventsUntil([&] { return icon.highlightOpacity() == SidebarIcon::highlightedOpacity; }));
    QApplication::sendEvent(&button, &focusOut);
    EXPECT_FALSE(icon.isHighlighted());
    ASSERT_TRUE(processEventsUntil([&] { return icon.highlightOpacity() == 0; }));

    icon.setRotation(90);
    EXPECT_LT(icon.drawnRotation(), 90) << "the turn is animated, not a jump";
    ASSERT_TRUE(processEventsUntil([&] { return icon.drawnRotation() == 90; }));
    EXPECT_TRUE(icon.accessibleName().isEmpty());
}

} // namespace
} // namespace corvanta::testing
