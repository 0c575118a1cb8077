// The pull-request badge of a sidebar row in the main window: a press on its number reaches the
// application's link opener, which shows the pull request in the Browser tab.

#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeature/Sidebar/Rows/PullRequestBadge.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Presses the number twice, first with a web link and then with a file link. The outcome is read
// from the defaults, where a request to the Browser tab consists of an address, a counter and a
// tab name.
TEST(PullRequestBadgeLinkTest, APressOnTheNumberOpensThePullRequestInTheBrowserTab) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    auto& dashboard = *app.dependencies().dashboard;
    auto& defaults = *app.dependencies().defaults;

    WorktreeItem item;
    item.worktree = Worktree{"rocket", "/r/rocket", "fix-launch", "/w/rocket/fix-launch", false};
    RepositoryGroup group;
    group.repository = Repository{"rocket", "/r/rocket", std::nullopt};
    group.items = {item};
    PullRequestSummary summary;
    summary.number = 77;
    summary.url = "https://github.com/acme/rocket/pull/77";
    summary.headBranch = "fix-launch";
    // The key joins repository path and branch with "#", so it has to match the worktree and group
    // built above for the row to get this summary.
    dashboard.setBranchPullRequests({{"/r/rocket#fix-launch", summary}});
    dashboard.setGroups({group});

    auto* sidebar = app.mainWindow().rootView().sidebarList();
    ASSERT_NE(sidebar, nullptr);
    sidebar->apply();
    auto* row = sidebar->row(item.worktree.path);
    ASSERT_NE(row, nullptr);
    auto* badge = row->content()->findChild<PullRequestBadge*>();
    ASSERT_NE(badge, nullptr);
    auto* number = badge->findChild<QAbstractButton*>("number");
    ASSERT_NE(number, nullptr);
    // Read before the press, so the test checks a step of one and not an absolute count.
    const auto requests = defaults.integer(UtilityTabTarget::requestKey);
    QTest::mouseClick(number, Qt::LeftButton);
    EXPECT_EQ(defaults.string(UtilityTabTarget::addressKey), summary.url);
    EXPECT_EQ(defaults.integer(UtilityTabTarget::requestKey), requests + 1);
    EXPECT_EQ(defaults.string(UtilityTabTarget::key), std::string(UtilityTabTarget::browser));

    // A link GitHub answered that is not a web link opens nowhere.
    summary.url = "file:///etc/passwd";
    dashboard.setBranchPullRequests({{"/r/rocket#fix-launch", summary}});
    sidebar->apply();
    // Looked up again because apply() may have rebuilt the row's content, which would leave the
    // earlier pointer dangling.
    badge = sidebar->row(item.worktree.path)->content()->findChild<PullRequestBadge*>();
    ASSERT_NE(badge, nullptr);
    QTest::mouseClick(badge->findChild<QAbstractButton*>("number"), Qt::LeftButton);
    // Both values are still those of the first press: the file link neither replaced the address
    // nor raised the counter.
    EXPECT_EQ(defaults.string(UtilityTabTarget::addressKey), "https://github.com/acme/rocket/pull/77");
    EXPECT_EQ(defaults.integer(UtilityTabTarget::requestKey), requests + 1);
    // Waits for the hook installation before app, and then rig, are destroyed at the end of the
    // scope.
    app.dependencies().hookInstallation().waitForFinished();
}

} // namespace
} // namespace corvanta::testing
