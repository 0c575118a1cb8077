// Reading and acting on recorded launch failures: dismiss, edit and retry, the failure and narration
// a row shows, and forgetting a session or a placeholder row.

#include "CorvantaUI/Foundation/OwnerAvatarStore.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"
#include "DashboardFeatureTests/Launch/LaunchRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Plants launch failures straight into the dashboard model, without running a launch, and checks
// what dismissing, retrying, showing and forgetting do to rows, selection and panes. The fixture
// records one failure under two paths, a placeholder row and the existing topic worktree, because
// the two are treated differently: a placeholder goes together with its failure, a real worktree's
// row stays. Retrying hands the failure's draft back through the model's launchRetry, so this
// draft sets nearly every field and a lost value shows up in the comparison.
const LaunchDraft issueDraft{"only the login page",
                             PromptSource::issue,
                             AgentKind::codexCLI,
                             AgentLaunchOptions{"gpt-5", std::nullopt},
                             42,
                             std::nullopt,
                             "release"};

struct LaunchFailures : ::testing::Test, testing::LaunchRig {
    WorktreeItem placeholder;
    LaunchFailure failure{"quolt workspace create failed", issueDraft};

    // Also called by a test between its cases, so running it again on a used model has to give the
    // same state as the first time.
    void SetUp() override {
        // Nothing is created on disk at this path; the row exists in the model alone.
        placeholder.worktree =
            Worktree{"app", app.path, "issue-42", app.path + "/.pending/issue-42-X", false};
        // Takes out a placeholder left by an earlier run, so that a repeated SetUp does not list
        // it twice. On the first run no row matches.
        auto groups = DashboardModel::forgetting(placeholder.worktree.path, model->groups());
        // The insertion goes behind the main checkout, giving app, placeholder, topic. It needs
        // the group to have at least one row already.
        for (auto& group : groups)
            if (group.repository.path == app.path)
                group.items.insert(group.items.begin() + 1, placeholder);
        model->setGroups(groups);
        // Replaces the whole map, which brings back a failure that an earlier case dismissed.
        model->setLaunchFailures({{placeholder.worktree.path, failure}, {topic, failure}});
    }
    // Looks the row up anew on each call, so it reflects the current groups. The topic has to be
    // listed, as the result is dereferenced unchecked.
    WorktreeItem topicRow() const { return *row(topic); }
};

TEST_F(LaunchFailures, DismissingRemovesThePlaceholderRowAndMovesItsSelectionToTheMainCheckout) {
    struct Case {
        const char* name;
        bool selectPlaceholder;
        bool ofWorktree; // dismiss the existing worktree's failure instead
    };
    for (const auto& test : std::vector<Case>{
             {"selected placeholder", true, false},
             {"unselected placeholder", false, false},
             {"existing worktree", false, true},
         }) {
        SCOPED_TRACE(test.name);
        // The test framework runs SetUp once for the whole test; this call restores the rows and
        // failures that the previous case removed.
        SetUp();
        model->setSelection(test.selectPlaceholder ? placeholder : topicRow());
        model->dismissLaunchFailure(test.ofWorktree ? topicRow().worktree : placeholder.worktree);
        if (test.ofWorktree) {
            EXPECT_FALSE(model->launchFailures().contains(topic));
            EXPECT_TRUE(model->launchFailures().contains(placeholder.worktree.path));
            EXPECT_EQ(paths(app), (std::vector<std::string>{app.path, placeholder.worktree.path, topic}));
            EXPECT_EQ(model->selection()->worktree.path, topic);
            // The checks below are about a placeholder that has gone, which does not apply to an
            // existing worktree.
            continue;
        }
        EXPECT_FALSE(model->launchFailures().contains(placeholder.worktree.path));
        EXPECT_TRUE(model->launchFailures().contains(topic));
        EXPECT_EQ(paths(app), (std::vector<std::string>{app.path, topic}));
        // Only a selection that sat on the removed row moves, to the main checkout; a selection on
        // the topic stays there.
        EXPECT_EQ(model->selection()->worktree.path, test.selectPlaceholder ? app.path : topic);
        EXPECT_FALSE(model->launchRetry());
        // The next reading does not bring it back.
        testing::await(model->refresh(app.path, true));
        EXPECT_TRUE(placeholders(app).empty());
    }
}

TEST_F(LaunchFailures, RetryingAPlaceholderOpensTheNewSessionPaneOnItsRepository) {
    model->setSelection(placeholder);
    // Opened beforehand so that the check that a retry closes the finder has something to detect.
    model->setShowsRepositoryFinder(true);
    model->retryLaunch(placeholder.worktree);
    EXPECT_EQ(model->launchRetry(), (LaunchRetry{app.path, std::nullopt, issueDraft}));
    // The base comes from the failure's draft, not from the placeholder's branch "issue-42".
    EXPECT_EQ(model->newSessionBase(), "release");
    EXPECT_EQ(model->newSessionRepository(), app);
    EXPECT_TRUE(model->showsNewSession());
    EXPECT_FALSE(model->showsRepositoryFinder());
    EXPECT_EQ(model->selection()->worktree.path, app.path);
    EXPECT_EQ(paths(app), (std::vector<std::string>{app.path, topic}));
    EXPECT_FALSE(model->launchFailures().contains(placeholder.worktree.path));

    // A second click on the stale view changes nothing.
    model->setLaunchRetry(std::nullopt);
    // The first retry took the failure out of the map, so there is no draft left to hand over. The
    // retry was cleared just before, so that a new one would be noticed.
    model->retryLaunch(placeholder.worktree);
    EXPECT_FALSE(model->launchRetry());
}

TEST_F(LaunchFailures, RetryingAnExistingWorktreeLeavesThePanesAlone) {
    model->setSelection(topicRow());
    // A value different from the draft's "release", so an overwritten base would show.
    model->setNewSessionBase("keep");
    model->retryLaunch(topicRow().worktree);
    // Here the worktree's path is filled in, which sends the draft to that worktree and not to the
    // new-session pane.
    EXPECT_EQ(model->launchRetry(), (LaunchRetry{app.path, topic, issueDraft}));
    EXPECT_FALSE(model->showsNewSession());
    EXPECT_EQ(model->newSessionBase(), "keep");
    EXPECT_FALSE(model->newSessionRepository());
    EXPECT_EQ(model->selection()->worktree.path, topic);
    EXPECT_EQ(paths(app), (std::vector<std::string>{app.path, placeholder.worktree.path, topic}));
}

TEST_F(LaunchFailures, ARetryWhoseRepositoryIsGoneStillOpensThePaneWithoutOne) {
    WorktreeItem stray;
    // Neither this repository nor this path is in any of the model's groups.
    stray.worktree = Worktree{"gone", "/nowhere/gone", "x", "/nowhere/gone/.pending/x-Y", false};
    model->setLaunchFailures({{stray.worktree.path, failure}});
    model->setSelection(topicRow());
    model->retryLaunch(stray.worktree);
    // The repository path has to come from the worktree itself, as no group could supply it.
    EXPECT_EQ(model->launchRetry(), (LaunchRetry{"/nowhere/gone", std::nullopt, issueDraft}));
    EXPECT_TRUE(model->showsNewSession());
    EXPECT_FALSE(model->newSessionRepository());
    // The selection was not on the stray row, so it has no reason to move.
    EXPECT_EQ(model->selection()->worktree.path, topic);
}

TEST_F(LaunchFailures, ASecondFailureOrRetryReplacesTheFirst) {
    // This retry is deliberately not cleared: the second one has to replace a draft that is still
    // waiting.
    model->retryLaunch(topicRow().worktree);
    LaunchDraft other = issueDraft;
    other.text = "second";
    model->setLaunchFailures({{topic, LaunchFailure{"again", other}}});
    model->retryLaunch(topicRow().worktree);
    EXPECT_EQ(model->launchRetry(), (LaunchRetry{app.path, topic, other}));
}

TEST_F(LaunchFailures, ARowShowsItsFailureOnlyWithoutASessionAndAlwaysHasANarration) {
    // What the sidebar marks each row with.
    ObservableDefaults observed{*rig.defaults};
    OwnerAvatarStore avatars{OwnerAvatarStore::Options{QUrl("http://127.0.0.1:9/"), rig.sandbox / "avatars",
                                                       [] { return false; }}};
    DashboardView sidebar(*model, observed, avatars, {}, QStringLiteral("/home/nobody"), false);
    // Looks the row up afresh each time, so later calls see the sidebar after the groups have
    // changed. A missing row or icon gives "no row", which fails the comparison readably instead
    // of dereferencing null.
    auto mark = [&](const std::string& path) {
        auto* shown = sidebar.row(path);
        auto* icon = shown ? shown->content()->findChild<QWidget*>(QStringLiteral("leadingIcon")) : nullptr;
        return icon ? icon->property("symbolName").toString().toStdString() : std::string("no row");
    };
    const std::string failed = "exclamationmark.triangle.fill";
    EXPECT_EQ(mark(topic), failed);
    EXPECT_EQ(mark(placeholder.worktree.path), failed);
    EXPECT_EQ(mark(app.path), "octicon-git-branch");

    // The agent runs in the worktree whose launch failed before: the row shows the session.
    AgentSession running{"corvanta--app--topic--claude", AgentKind::claudeCode, SessionStatus::running, "%3",
                         AgentActivity::working};
    auto groups = model->groups();
    for (auto& group : groups)
        for (auto& item : group.items)
            if (item.worktree.path == topic)
                item = item.withSession(running);
    // The same sidebar is read again afterwards, so it has to follow the model without being
    // rebuilt.
    model->setGroups(groups);
    ASSERT_TRUE(model->launchFailures().contains(topic)) << "the failure is still recorded";
    EXPECT_EQ(mark(topic), "play.circle.fill");
    EXPECT_EQ(mark(placeholder.worktree.path), failed);

    // A row without a progress of its own gets the model's shared one.
    EXPECT_EQ(model->launchProgress(topicRow()), model->launchProgress());
    auto own = LaunchProgress::make();
    model->setLaunchProgresses({{topic, own}});
    EXPECT_EQ(model->launchProgress(topicRow()), own);
    // The entry for the topic must not affect other rows, so the placeholder still falls back to
    // the shared progress.
    EXPECT_EQ(model->launchProgress(placeholder), model->launchProgress());
}

TEST_F(LaunchFailures, ForgettingASessionKeepsTheRowAndItsSelection) {
    auto session = AgentSession{"corvanta--app--topic--claude"};
    auto groups = model->groups();
    for (auto& group : groups)
        for (auto& item : group.items)
            if (item.worktree.path == topic)
                item = item.withSession(session);
    model->setGroups(groups);
    // Has to follow setGroups, so that the selected row is the one carrying the session; otherwise
    // there would be nothing to forget in the selection.
    model->setSelection(*row(topic));

    model->forgetSession(topic);
    EXPECT_FALSE(row(topic)->session);
    ASSERT_TRUE(model->selection());
    EXPECT_EQ(model->selection()->worktree.path, topic);
    EXPECT_FALSE(model->selection()->session);

    // Elsewhere, and for a path no row has, the selection stays as it was.
    model->setSelection(*row(app.path));
    model->forgetSession(topic);
    model->forgetSession("/nowhere");
    // Compares the whole row, not just its path.
    EXPECT_EQ(model->selection(), row(app.path));
}

TEST(ForgettingRows, EveryGroupStaysAlsoWhenEmpty) {
    auto item = [](const std::string& path) {
        WorktreeItem row;
        row.worktree.path = path;
        return row;
    };
    // The same path stands in both groups, and in the second it is the only row, so forgetting it
    // leaves that group empty.
    std::vector<RepositoryGroup> groups{
        {Repository{"a", "/a", std::nullopt}, {item("/a"), item("/a/.pending/p-1"), item("/a/w")}, "main"},
        {Repository{"b", "/b", std::nullopt}, {item("/a/.pending/p-1")}, std::nullopt},
    };
    auto kept = DashboardModel::forgetting("/a/.pending/p-1", groups);
    // The empty inner list stands for group "b". Had the group been dropped, there would be one
    // list instead of two.
    EXPECT_EQ(testing::rowPaths(kept), (std::vector<std::vector<std::string>>{{"/a", "/a/w"}, {}}));
    // A path that no row has gives back equal groups, with their repositories and remaining fields
    // unchanged.
    EXPECT_EQ(DashboardModel::forgetting("/nowhere", groups), groups);
}

} // namespace
} // namespace corvanta
