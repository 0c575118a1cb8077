/*
 * Checks which layers the utility pane builds, keeps, hides and discards as the stored tab, the
 * selected row, the pane's visibility and the window's visibility change. The tests drive the real
 * window through the rig: they write the tab into the user defaults or set the dashboard's
 * selection, then read the pane's layers. A QPointer held across a change tells a hidden layer
 * from a destroyed one, because it turns null on destruction. Event loop waits stand only where a
 * shell process, a refresh or a window event finishes later.
 */
#include "AppTests/Utility/UtilityRig.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/PseudoTerminalProcess.h"
#include "Utility/BrowserLayers.h"
#include "Utility/ErrorsPane.h"
#include "Utility/PlainButton.h"
#include "Utility/ShellLayers.h"
#include "Utility/SwitchedUtility.h"
#include "Utility/UtilityTabStrip.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

namespace corvanta::testing {
namespace {

using UtilityLayers = UtilityWindow;

// Review and editor share the switched layer, so moving between them only hides one, while the
// shell tab takes the whole switched layer away. Shell panes live in a separate layer that
// outlasts both moves.
TEST_F(UtilityLayers, LeavingForTheShellRebuildsTheReviewWhileTheShellRunsOn) {
    open();
    auto item = row("topic");
    list({item});
    dashboard().setSelection(item);
    setTab("review");
    ASSERT_NE(utility()->switchedLayer(), nullptr);
    QPointer<QWidget> review = utility()->switchedLayer()->reviewLayer();
    EXPECT_TRUE(review->isVisibleTo(utility()));

    setTab("editor");
    EXPECT_EQ(utility()->switchedLayer()->reviewLayer(), review.data()) << "kept, hidden";
    EXPECT_FALSE(review->isVisibleTo(utility()));
    EXPECT_TRUE(utility()->switchedLayer()->editorLayer()->isVisibleTo(utility()));
    setTab("review");
    EXPECT_EQ(utility()->switchedLayer()->reviewLayer(), review.data());

    QTest::mouseClick(utility()->tabStrip()->openShellButton(), Qt::LeftButton);
    EXPECT_EQ(tab(), "shell");
    EXPECT_EQ(utility()->switchedLayer(), nullptr);
    EXPECT_TRUE(review.isNull()) << "the review layer is discarded on the shell tab";
    ASSERT_EQ(view().shells.all().size(), 1u);
    const auto id = view().shells.all().front().id;
    QPointer<TerminalPaneView> shell = utility()->shellLayers()->pane(id);
    ASSERT_FALSE(shell.isNull());
    // The process starts some time after the pane exists. Waiting here gives the later running()
    // check its meaning: it then shows a shell kept alive, not one that never started.
    ASSERT_TRUE(processEventsUntil(
        [&] { return shell->terminal()->process && shell->terminal()->process->running(); }));
    EXPECT_TRUE(shell->isActive());

    setTab("review");
    ASSERT_NE(utility()->switchedLayer(), nullptr);
    EXPECT_NE(utility()->switchedLayer()->reviewLayer(), nullptr);
    EXPECT_FALSE(utility()->shellLayers()->isVisibleTo(utility()));
    ASSERT_FALSE(shell.isNull());
    EXPECT_EQ(utility()->shellLayers()->pane(id), shell.data());
    EXPECT_FALSE(shell->isActive());
    EXPECT_TRUE(shell->terminal()->process->running()) << "the shell lives on behind the review";
}

// Three conditions must hold together for the switched layer: a selected row, the stored wish to
// show the pane, and enough width for it. The test takes each away in turn and expects null.
TEST_F(UtilityLayers, TheSwitchedLayerExistsOnlyForASelectedRowWithThePaneShown) {
    open();
    auto first = row("first");
    auto second = row("second");
    list({first, second});
    setTab("review");
    EXPECT_EQ(utility()->switchedLayer(), nullptr) << "no row selected";
    EXPECT_FALSE(utility()->header()->isVisibleTo(utility()));

    dashboard().setSelection(first);
    EXPECT_TRUE(utility()->header()->isVisibleTo(utility()));
    QPointer<SwitchedUtility> layer = utility()->switchedLayer();
    ASSERT_FALSE(layer.isNull());
    EXPECT_EQ(layer->objectName().toStdString(), "utility-" + first.worktree.path);

    dashboard().setSelection(second);
    // No event loop turn comes between the selection and this check, so the old layer has to be
    // deleted at once; with deleteLater the pointer would still be set.
    EXPECT_TRUE(layer.isNull()) << "another worktree builds afresh";
    ASSERT_NE(utility()->switchedLayer(), nullptr);
    EXPECT_EQ(utility()->switchedLayer()->selected().worktree.path, second.worktree.path);

    defaults().set(RootView::showsUtilityPaneKey, false);
    EXPECT_EQ(utility()->switchedLayer(), nullptr) << "hiding the pane discards it";
    defaults().set(RootView::showsUtilityPaneKey, true);
    EXPECT_NE(utility()->switchedLayer(), nullptr);
    view().fitPanes(700); // too narrow for the pane, though it is wanted
    // Guards the next check: the stored wish is still true, so a null layer can only come from the
    // missing width.
    ASSERT_FALSE(view().showsUtilityNow());
    EXPECT_EQ(utility()->switchedLayer(), nullptr);
}

// The Messages tab needs no worktree: with nothing selected it is the pane's one layer, and it gives
// way to the selected row's own layers.
TEST_F(UtilityLayers, TheMessagesTabShowsWithoutASelection) {
    open();
    auto first = row("first");
    list({first});
    // Reported before the tab is shown, so the unread count has something to fall from when it
    // reaches 0 below.
    errorLog().report("gh 2.23.0 is too old");
    for (const auto* tab : {"review", "shell", "browser", "editor"}) {
        setTab(tab);
        EXPECT_EQ(utility()->unselectedMessages(), nullptr) << tab;
    }
    setTab("errors");
    QPointer<ErrorsPane> messages = utility()->unselectedMessages();
    ASSERT_FALSE(messages.isNull());
    EXPECT_TRUE(messages->isVisibleTo(utility()));
    EXPECT_EQ(messages->geometry(), utility()->shellLayers()->geometry()) << "it fills the pane";
    EXPECT_TRUE(messages->textView()->textView()->toPlainText().contains("gh 2.23.0 is too old"));
    EXPECT_EQ(errorLog().unreadErrorCount(), 0) << "seen, so read";

    defaults().set(RootView::showsUtilityPaneKey, false);
    EXPECT_TRUE(messages.isNull()) << "hiding the pane discards it";
    defaults().set(RootView::showsUtilityPaneKey, true);
    messages = utility()->unselectedMessages();
    ASSERT_FALSE(messages.isNull());

    dashboard().setSelection(first);
    EXPECT_TRUE(messages.isNull()) << "the row's own Messages layer takes over";
    ASSERT_NE(utility()->switchedLayer(), nullptr);
    EXPECT_NE(utility()->switchedLayer()->messages(), nullptr);
    dashboard().setSelection(std::nullopt);
    EXPECT_NE(utility()->unselectedMessages(), nullptr);
    EXPECT_EQ(utility()->switchedLayer(), nullptr);
}

// With the repository's own checkout selected, review and pull requests move to the worktree of
// the current conversation; the editor does not. The three factories are replaced by recorders, so
// the test reads which target each was asked to build.
TEST_F(UtilityLayers, ReviewAndPullRequestsFollowTheConversationWhileTheEditorStaysOnTheRow) {
    open();
    auto main = row("main");
    main.worktree.path = main.worktree.repositoryPath; // the repository's own checkout
    std::filesystem::create_directories(main.worktree.path);
    auto topic = row("topic");
    auto notes = row("notes");
    // The repository path and the folder's own path differ, so the last check can tell which of
    // the two was used.
    notes.worktree.isHostDirectory = true;
    notes.worktree.repositoryPath = "/elsewhere";
    list({main, topic, notes});

    std::vector<std::string> reviewed, edited;
    std::vector<PullRequestsTarget> requested;
    utility()->factories.review = [&](const WorktreeItem& target) {
        reviewed.push_back(target.worktree.path);
        return nullptr;
    };
    utility()->factories.editor = [&](const WorktreeItem& selected) {
        edited.push_back(selected.worktree.path);
        return nullptr;
    };
    utility()->factories.pullRequests = [&](const PullRequestsTarget& target) {
        requested.push_back(target);
        return nullptr;
    };
    setTab("pullRequests");
    dashboard().setSelection(main);
    // The new path takes effect through refreshDetail(). Review goes from main to topic, giving
    // two entries, while the editor's list keeps its single one.
    view().conversationWorktreePath = topic.worktree.path;
    view().refreshDetail();
    EXPECT_EQ(reviewed, (std::vector<std::string>{main.worktree.path, topic.worktree.path}));
    EXPECT_EQ(edited, std::vector<std::string>{main.worktree.path}) << "the editor stays on the selected row";
    ASSERT_EQ(requested.size(), 2u);
    const auto& shown = requested.back();
    // The repository is still that of the main checkout; only branch and worktree path come from
    // topic. The default branch and the three items come from the listed group.
    EXPECT_EQ(shown.repository, (Repository{"rocket", main.worktree.path, std::nullopt}));
    EXPECT_EQ(shown.branch, "topic");
    EXPECT_EQ(shown.worktreePath, topic.worktree.path);
    EXPECT_FALSE(shown.isMainCheckout);
    EXPECT_EQ(shown.defaultBranch, std::optional<std::string>("main"));
    EXPECT_EQ(shown.items.size(), 3u);
    EXPECT_TRUE(requested.front().isMainCheckout);

    struct Case {
        const char* what;
        std::optional<std::string> conversation;
        std::string expected;
    };
    const Case cases[] = {
        {"no conversation", std::nullopt, main.worktree.path},
        {"a conversation of a listed worktree", topic.worktree.path, topic.worktree.path},
        {"a conversation of an unlisted worktree", std::string("/gone"), main.worktree.path},
    };
    // Calls the rule directly: a conversation path counts only when a listed group holds it, so
    // "/gone" falls back to the selected row.
    for (const auto& c : cases)
        EXPECT_EQ(reviewTarget(main, c.conversation, dashboard().groups()).worktree.path, c.expected)
            << c.what;
    EXPECT_EQ(reviewTarget(topic, main.worktree.path, dashboard().groups()).worktree.path,
              topic.worktree.path)
        << "only the repository's own checkout follows a conversation";

    // The conversation path still names topic here and must not pull the target away from notes,
    // whose request names its own folder instead of "/elsewhere".
    dashboard().setSelection(notes);
    EXPECT_EQ(requested.back().repository.path, notes.worktree.path)
        << "a host directory is its own repository";
}

// A report is read at once only while both hold: the Messages tab is selected and the window is
// visible. Losing either lets the badge count again.
TEST_F(UtilityLayers, TheMessagesTabKeepsTheBadgeClearWhileTheWindowShowsIt) {
    open();
    auto item = row("topic");
    list({item});
    dashboard().setSelection(item);
    auto badge = [&] { return utility()->tabStrip()->tabButton(UtilityTab::errors)->badge(); };
    setTab("review");
    errorLog().report("push failed");
    EXPECT_EQ(badge(), "1");

    setTab("errors");
    ASSERT_NE(utility()->switchedLayer()->messages(), nullptr);
    EXPECT_EQ(badge(), "") << "read once shown";
    errorLog().report("fetch failed");
    EXPECT_EQ(badge(), "");

    // Tells the view that the window is hidden without really hiding it. The tab stays on errors,
    // so visibility alone changes the outcome.
    view().windowVisibilityChanged(false);
    errorLog().report("while hidden");
    EXPECT_EQ(badge(), "1");
    view().windowVisibilityChanged(true);
    EXPECT_EQ(badge(), "");

    setTab("editor");
    EXPECT_EQ(utility()->switchedLayer()->messages(), nullptr) << "the pane lives only on its tab";
}

// Only the change from hidden to visible starts a refresh, counted by the signal for a pane
// reading. The sequence false, false, true, true holds one such change and must give one signal.
TEST_F(UtilityLayers, OnlyTheWindowShowingAgainRefreshes) {
    open();
    QSignalSpy paneReads(&dashboard(), &DashboardModel::panesReadAtChanged);
    view().windowVisibilityChanged(false);
    EXPECT_FALSE(dashboard().isWindowVisible());
    view().windowVisibilityChanged(false);
    view().windowVisibilityChanged(true);
    EXPECT_TRUE(dashboard().isWindowVisible());
    ASSERT_TRUE(processEventsUntil([&] { return paneReads.count() >= 1; }));
    view().windowVisibilityChanged(true); // unchanged: nothing
    // Waits until no refresh is under way, so a second reading started by the repeated call would
    // already be counted when the exact 1 is checked.
    ASSERT_TRUE(processEventsUntil([&] { return !dashboard().refreshTask(); }));
    EXPECT_EQ(paneReads.count(), 1);

    // The window's own hiding and showing reach the dashboard.
    window().hide();
    ASSERT_TRUE(processEventsUntil([&] { return !dashboard().isWindowVisible(); }));
    window().show();
    ASSERT_TRUE(processEventsUntil([&] { return dashboard().isWindowVisible(); }));
}

} // namespace
} // namespace corvanta::testing
