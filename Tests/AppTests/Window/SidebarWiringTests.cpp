// The main window hands the sidebar its branch-switch popover and covers the detail area with the
// repository finder.
#include "AppTests/Support/AppRig.h"
#include "DashboardFeature/Finder/RepositoryFinderPane.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/BranchSwitchPopover.h"
#include "DashboardFeature/Sidebar/ChromelessButton.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QLabel>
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

} // namespace
} // namespace corvanta::testing
