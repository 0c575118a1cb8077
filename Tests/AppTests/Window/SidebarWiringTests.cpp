// The main window hands the sidebar its branch-switch popover, covers the detail area with the
// repository finder, and gives each row the launch failure and the feedback line the model has for it.
#include "AppTests/Support/AppRig.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "DashboardFeature/Finder/RepositoryFinderPane.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeature/Sidebar/Menus/BranchSwitchPopover.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class SidebarWiring : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<CorvantaApp>(rig.environment);
        window().resize(1200, 800);
        window().show();
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    }
    void TearDown() override {
        window().close();
        ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
        app->dependencies().hookInstallation().waitForFinished();
    }
    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }

    // A row of a repository on disk, so that the dashboard's own readings keep the group listed.
    WorktreeItem listed(std::optional<AgentSession> session) {
        const std::string repository = rig.home / "r/rocket";
        std::filesystem::create_directories(repository);
        WorktreeItem item;
        item.worktree = Worktree{"rocket", repository, "topic", rig.home / "w/rocket/topic", false};
        item.session = std::move(session);
        dashboard().setGroups(
            {RepositoryGroup{Repository{"rocket", repository, std::nullopt}, {item}, "main"}});
        return item;
    }
    WorktreeRowView* shownRow(const std::string& path) {
        auto* row = view().sidebarList()->row(path);
        return row ? row->content() : nullptr;
    }
    std::string mark(const std::string& path) {
        auto* row = shownRow(path);
        auto* icon = row ? row->findChild<QWidget*>(QStringLiteral("leadingIcon")) : nullptr;
        return icon ? icon->property("symbolName").toString().toStdString() : "no row";
    }

    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
};

TEST_F(SidebarWiring, SwitchBranchOpensTheBranchPopoverOnTheRow) {
    WorktreeItem item;
    item.worktree = Worktree{"rocket", "/r/rocket", "topic", "/w/rocket/topic", false};
    dashboard().setGroups({RepositoryGroup{Repository{"rocket", "/r/rocket", std::nullopt}, {item}, "main"}});
    view().sidebarList()->setPendingBranchSwitch(item);
    auto* popover = view().sidebarList()->branchSwitchPopover();
    ASSERT_NE(popover, nullptr);
    auto* body = popover->findChild<BranchSwitchPopover*>();
    ASSERT_NE(body, nullptr);
    // No repository there: nothing to offer.
    ASSERT_TRUE(processEventsUntil([&] { return body->branches().has_value(); }));
    EXPECT_TRUE(body->branches()->empty());
}

TEST_F(SidebarWiring, TheNewRepositoryRowCoversTheDetailAreaWithTheFinder) {
    view().sidebarList()->newRepositoryRow()->click();
    ASSERT_TRUE(dashboard().showsRepositoryFinder());
    auto* finder = view().unselectedColumn()->findChild<RepositoryFinderPane*>();
    ASSERT_NE(finder, nullptr);
    EXPECT_FALSE(finder->owner());
    EXPECT_EQ(finder->field()->placeholderText(),
              "Organisation or user; return also accepts any typed owner");

    // A long failure line wraps inside the finder; the window keeps its size.
    const auto size = window().size();
    std::string reason;
    for (int word = 0; word < 120; ++word)
        reason += " word" + std::to_string(word);
    dashboard().setScreenError("Cloning acme/app failed:" + reason);
    ASSERT_TRUE(processEventsUntil([&] { return finder->errorLine()->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_EQ(window().size(), size);
}

// The band over the sidebar's first row makes room for the title bar, which full screen hides.
TEST_F(SidebarWiring, TheSidebarsTopBandFollowsFullScreen) {
    auto top = [&] { return view().sidebarList()->widget()->layout()->contentsMargins().top(); };
    const int windowed = top();
    view().setFullScreen(true);
    EXPECT_EQ(top(), windowed - 20);
    view().setFullScreen(false);
    EXPECT_EQ(top(), windowed);
}

// A launch into the worktree failed, then its agent came up all the same (resumed, or started again by
// hand): the row shows the running session, not the old failure.
TEST_F(SidebarWiring, ARowWithARunningSessionShowsItOverAnEarlierFailure) {
    auto item = listed(std::nullopt);
    const auto path = item.worktree.path;
    dashboard().setLaunchFailures({{path, LaunchFailure{"quolt could not start the pane", {}}}});
    EXPECT_EQ(mark(path), "exclamationmark.triangle.fill");

    listed(AgentSession{"corvanta--rocket--topic--claude", AgentKind::claudeCode, SessionStatus::running,
                        "%2", AgentActivity::working});
    ASSERT_TRUE(dashboard().launchFailures().contains(path));
    EXPECT_EQ(mark(path), "play.circle.fill");
    auto* icon = shownRow(path)->findChild<QWidget*>(QStringLiteral("leadingIcon"));
    EXPECT_EQ(icon->accessibleDescription().toStdString().find("did not start"), std::string::npos)
        << icon->accessibleDescription().toStdString();
}

// Before the first fetch of pull requests answers, the row's pull request is the stored one: its
// running feedback loop shows on the row from the start.
TEST_F(SidebarWiring, ARowShowsTheLoopOfItsStoredPullRequestBeforeTheFirstFetch) {
    const std::string url = "https://github.com/acme/rocket/pull/12";
    const std::string repository = rig.home / "r/rocket";
    PullRequestAutomation loop(repository, 12, url);
    loop.isAutomatic = true;
    loop.pending = "Waiting for CI";
    PullRequestSummary pull;
    pull.number = 12;
    pull.url = url;
    pull.headBranch = "topic";
    app->dependencies().store.update([&](AppMetadata& record) {
        record.pullRequestAutomation[PullRequestAutomation::key(url)] = loop;
        record.pullRequestCache[PullRequestStore::branchKey(repository, "topic")] = pull;
    });
    auto item = listed(std::nullopt);
    auto* row = shownRow(item.worktree.path);
    ASSERT_NE(row, nullptr);
    auto* line = row->findChild<QWidget*>(QStringLiteral("feedbackLoop"));
    ASSERT_NE(line, nullptr) << "no feedback line on the row";
    EXPECT_EQ(line->accessibleName().toStdString(), "Autofix feedback loop: Running \u00b7 Waiting for CI");
}

} // namespace
} // namespace corvanta::testing
