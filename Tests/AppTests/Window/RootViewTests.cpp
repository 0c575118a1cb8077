/*
 * Runs the main window of an application built on the rig's environment and checks how its root
 * view follows the selection, the badge count, the stored defaults, the dashboard's groups and the
 * available width. Tests act through the defaults, the dashboard model or the view's setters and
 * read the effect back from the window or the stored values. Order matters: what is stored between
 * start() and open() plays the part of a value left by an earlier run, while a change after open()
 * counts as a live request.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Terminal/RetainedPane.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The repository path is "/r/" plus the name, the same scheme as in group(), so a row and its
// group agree: "rocket" gives "/r/rocket" in both.
WorktreeItem row(const std::string& repository, const std::string& branch, const std::string& path) {
    WorktreeItem item;
    item.worktree = Worktree{repository, "/r/" + repository, branch, path, false};
    return item;
}

RepositoryGroup group(const std::string& repository, std::vector<WorktreeItem> items) {
    RepositoryGroup made;
    made.repository = Repository{repository, "/r/" + repository, std::nullopt};
    made.items = std::move(items);
    return made;
}

// Owns one application per test. The rig is declared before app, so app is destroyed first, while
// the environment it was built from still exists. A test that shows the window itself must set
// opened, and one that closes it must clear opened, because TearDown relies on that flag.
class RootViewTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (app && opened) {
            // Closing asks the window's tasks to end, and the count has to reach zero before app
            // is destroyed, or a task could outlive the view it works on.
            window().close();
            ASSERT_TRUE(processEventsUntil([&] { return *window().rootView().runningTasks() == 0; }));
        }
        if (app)
            app->dependencies().hookInstallation().waitForFinished();
    }

    // Builds the application without showing the window, which leaves room to store defaults
    // before the view appears.
    void start() { app = std::make_unique<CorvantaApp>(rig.environment); }
    // Shows the window and waits for the dashboard's first reading.
    void open() {
        // An application already started is kept, together with the defaults the test has stored
        // since.
        if (!app)
            start();
        window().show();
        // Set before the wait, so TearDown closes the window even when the first reading does not
        // arrive in time.
        opened = true;
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    }
    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    UserDefaults& defaults() { return *app->dependencies().defaults; }

    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
    bool opened = false;
};

TEST_F(RootViewTest, TheTitleFollowsTheSelectedRow) {
    start();
    EXPECT_EQ(window().windowTitle(), "Corvanta");
    dashboard().setSelection(row("rocket", "fix-launch", "/w/rocket/fix-launch"));
    EXPECT_EQ(window().windowTitle(), "rocket: fix-launch");
    dashboard().setSelection(std::nullopt);
    EXPECT_EQ(window().windowTitle(), "Corvanta");
}

TEST_F(RootViewTest, TheTitleCountsTheRowsWaitingForTheUser) {
    start();
    auto& badge = *app->dependencies().badge;
    struct Case {
        int count;
        const char* title;
    };
    // The cases run in turn on one window: a repeated 2 must not add a second prefix, 0 removes
    // the prefix, and -1 counts as nothing waiting.
    for (auto c :
         {Case{2, "(2) Corvanta"}, Case{2, "(2) Corvanta"}, Case{0, "Corvanta"}, Case{-1, "Corvanta"}}) {
        badge.showCount(c.count);
        EXPECT_EQ(window().windowTitle(), c.title) << c.count;
    }
    badge.showCount(1);
    dashboard().setSelection(row("rocket", "fix-launch", "/w/rocket/fix-launch"));
    EXPECT_EQ(window().windowTitle(), "(1) rocket: fix-launch");
}

TEST_F(RootViewTest, BoundValuesReadTheirDefaultsUntilStored) {
    start();
    EXPECT_EQ(view().utilityTabName(), "review");
    EXPECT_TRUE(view().showsUtilityPane());
    EXPECT_EQ(view().sidebarWidth(), 300);
    EXPECT_EQ(view().utilityPaneWidth(), 480);
    // A value of the wrong type reads as the default.
    defaults().set(RootView::sidebarWidthKey, "wide");
    defaults().set(RootView::showsUtilityPaneKey, "no");
    EXPECT_EQ(view().sidebarWidth(), 300);
    EXPECT_TRUE(view().showsUtilityPane());
    // The setters write through to the defaults, and hiding the utility pane also collapses it at
    // once, without an event loop pass.
    view().setSidebarWidth(250);
    view().setShowsUtilityPane(false);
    view().setUtilityTabName("shell");
    EXPECT_EQ(defaults().number(RootView::sidebarWidthKey), 250);
    EXPECT_FALSE(defaults().boolean(RootView::showsUtilityPaneKey));
    EXPECT_EQ(defaults().string(RootView::utilityTabKey), "shell");
    EXPECT_FALSE(view().utilityPane()->isExpanded());
}

TEST_F(RootViewTest, TheTabMemoryIsRestoredAtAppearanceAndWrittenByItsSetter) {
    start();
    // One worktree per line, with path and tab name separated by a tab character. The line without
    // a separator is dropped on reading.
    defaults().set(RootView::worktreeTabsKey, "/w/b\tshell\nbroken line\n/w/a\teditor");
    // One path per line; the empty lines must not turn into empty paths.
    defaults().set(RootView::centreEditorWorktreesKey, "\n/w/c\n\n/w/d");
    open();
    EXPECT_EQ(view().tabMemory(),
              (std::map<std::string, std::string>{{"/w/a", "editor"}, {"/w/b", "shell"}}));
    EXPECT_EQ(view().centreEditorPaths(), (std::set<std::string>{"/w/c", "/w/d"}));

    // A path the text cannot hold lives in memory only.
    auto tabs = view().tabMemory();
    tabs["/w/odd\tname"] = "browser";
    tabs["/w/odd\nname"] = "browser";
    view().setTabMemory(tabs);
    EXPECT_EQ(view().tabMemory(), tabs);
    // The text is written in path order, so "/w/a" now precedes "/w/b". The two odd paths are left
    // out, since a tab or line feed inside them would be read back as a separator.
    EXPECT_EQ(defaults().string(RootView::worktreeTabsKey), "/w/a\teditor\n/w/b\tshell");
    view().setCentreEditorPaths({"/w/c", "/w/new\nline"});
    EXPECT_EQ(view().centreEditorPaths(), (std::set<std::string>{"/w/c", "/w/new\nline"}));
    EXPECT_EQ(defaults().string(RootView::centreEditorWorktreesKey), "/w/c");
}

TEST_F(RootViewTest, LeftOverFinderFocusRequestsAreReset) {
    start();
    defaults().set(RootView::finderFocusRequestKey, 4);
    for (const auto& key : RootView::finderFocusRoleKeys())
        defaults().set(key, 2);
    open();
    EXPECT_EQ(RootView::finderFocusRoleKeys(),
              (std::vector<std::string>{"finderFocusRequest.centre", "finderFocusRequest.utility"}));
    EXPECT_EQ(defaults().object(RootView::finderFocusRequestKey), UserDefaults::Value(0));
    for (const auto& key : RootView::finderFocusRoleKeys())
        EXPECT_EQ(defaults().object(key), UserDefaults::Value(0)) << key;
}

TEST_F(RootViewTest, ACounterFoundAtStartTriggersNothingAndAChangeActsOnce) {
    start();
    defaults().set(RootView::pullRequestCacheRequestKey, 5);
    defaults().set(RootView::newShellRequestKey, 3);
    // Shown by hand and not through open(), so the generation can be checked before the first
    // reading has had a chance to run.
    window().show();
    opened = true;
    EXPECT_EQ(dashboard().pullRequestCacheGeneration(), 0);
    ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    EXPECT_TRUE(view().shells.isEmpty());

    // Taken afresh after the reading, so that only the step caused by the next request is
    // measured.
    auto generation = dashboard().pullRequestCacheGeneration();
    defaults().set(RootView::pullRequestCacheRequestKey, 6);
    EXPECT_EQ(dashboard().pullRequestCacheGeneration(), generation + 1);
    defaults().set(RootView::pullRequestCacheRequestKey, 6);
    EXPECT_EQ(dashboard().pullRequestCacheGeneration(), generation + 1) << "an unchanged value is no request";

    // A new shell needs a selected row, and is not remembered for a later one.
    dashboard().setSelection(std::nullopt);
    // Going from 3 to 4 with no row selected uses the request up: the selection below opens
    // nothing, and it takes the change to 5 to open a shell.
    defaults().set(RootView::newShellRequestKey, 4);
    EXPECT_TRUE(view().shells.isEmpty());
    dashboard().setSelection(row("rocket", "fix", "/w/rocket/fix"));
    EXPECT_TRUE(view().shells.isEmpty());
    defaults().set(RootView::newShellRequestKey, 5);
    ASSERT_EQ(view().shells.all().size(), 1u);
    EXPECT_EQ(view().shells.all().front().worktreePath, "/w/rocket/fix");
}

TEST_F(RootViewTest, AWorktreeThatDisappearsLosesItsShellsBrowserAndCentreEditor) {
    open();
    auto a = row("rocket", "a", "/w/rocket/a");
    auto b = row("rocket", "b", "/w/rocket/b");
    dashboard().setGroups({group("rocket", {a, b})});
    view().shells.open(a.worktree.path);
    view().shells.open(b.worktree.path);
    view().visitedBrowsers = {a.worktree.path, b.worktree.path};
    view().setCentreEditorPaths({a.worktree.path, b.worktree.path});

    // Leaving b out of the groups is what makes it disappear. The clean-up happens within this
    // call, as the checks follow without processing events, and it also rewrites the stored centre
    // editor paths.
    dashboard().setGroups({group("rocket", {a})});
    ASSERT_EQ(view().shells.all().size(), 1u);
    EXPECT_EQ(view().shells.all().front().worktreePath, a.worktree.path);
    EXPECT_EQ(view().visitedBrowserPaths(), std::vector<std::string>{a.worktree.path});
    EXPECT_EQ(view().centreEditorPaths(), std::set<std::string>{a.worktree.path});
    EXPECT_EQ(defaults().string(RootView::centreEditorWorktreesKey), a.worktree.path);
}

TEST_F(RootViewTest, ClosingTheWindowEndsItsTasksAndLeavesNoChildProcess) {
    // A real repository, so the first reading runs git.
    auto repository = rig.repositoriesDirectory() + "/rocket";
    std::filesystem::create_directories(repository);
    ASSERT_EQ(std::system(("git -C '" + repository + "' init -q -b main").c_str()), 0);
    open();
    auto running = view().runningTasks();
    EXPECT_EQ(*running, 3) << "the main loop, the network watch and the edit follower";
    // Ask for one more reading, then close while it may still run.
    defaults().set(RootView::dashboardRefreshRequestKey, 1);
    window().close();
    // The window is already closed, so TearDown must not close it again.
    opened = false;
    ASSERT_TRUE(processEventsUntil([&] { return *running == 0; }));
    // The dashboard's refreshes are waited for separately from the window's task count. Both the
    // running and the queued one must be gone before child processes are looked for, as a reading
    // may still start git.
    ASSERT_TRUE(
        processEventsUntil([&] { return !dashboard().refreshTask() && !dashboard().queuedRefresh(); }));
    EXPECT_EQ(childProcesses(), std::vector<int>{});
}

TEST_F(RootViewTest, WidthsFitTheWindowAndEvenPanesResetsThem) {
    start();
    // The sidebar keeps its 300 because 300 + 320 = 620 still fits into 700.
    view().fitPanes(700); // too narrow for the utility pane: 200 + 260 + 320 = 780
    EXPECT_EQ(view().windowWidth(), 700);
    EXPECT_FALSE(view().utilityPane()->isExpanded());
    EXPECT_EQ(view().sidebarWidth(), 300) << "the sidebar still fits beside the primary column";
    // Widening alone brings the pane back, so a collapse for lack of room is not kept as the
    // user's choice to hide it.
    view().fitPanes(1400);
    EXPECT_TRUE(view().utilityPane()->isExpanded());
    // Both widths are moved away from the expected results first, so evenPanes has something to
    // reset. The utility width then becomes the smaller of 780 and about 366.7.
    view().setSidebarWidth(420);
    view().setUtilityPaneWidth(900);
    view().evenPanes(1400);
    EXPECT_EQ(view().sidebarWidth(), 300);
    EXPECT_DOUBLE_EQ(view().utilityPaneWidth(), 1100.0 / 3); // min(1400 - 300 - 320, (1400 - 300) / 3)
}

TEST_F(RootViewTest, RendersTheWholeWindow) {
    start();
    // At 1280 the default widths of 300 and 480 leave 500 for the primary column, more than the
    // 320 it needs, so both areas can be checked at their defaults below.
    window().resize(1280, 800);
    window().show();
    opened = true;
    // Grabbed before waiting for the first reading, while the progress view is still in place.
    // Once the reading is in, that view must be gone and the hint to select a worktree must have
    // taken over.
    ASSERT_TRUE(window().grab().save(QString::fromStdString(picturePath("main-window-reading.png"))));
    EXPECT_NE(view().findChild<QWidget*>(QStringLiteral("readingProgress")), nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    ASSERT_TRUE(window().grab().save(QString::fromStdString(picturePath("main-window.png"))));
    EXPECT_NE(view().findChild<QWidget*>(QStringLiteral("noWorktreeSelected")), nullptr);
    EXPECT_EQ(view().findChild<QWidget*>(QStringLiteral("readingProgress")), nullptr);
    EXPECT_EQ(view().sidebarArea()->width(), 300);
    EXPECT_EQ(view().utilityArea()->width(), 480);
}

} // namespace
} // namespace corvanta::testing
