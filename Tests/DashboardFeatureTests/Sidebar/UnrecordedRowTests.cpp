// Rows Corvanta keeps no record for, over a model on real repositories: a worktree made by plain git
// says on its row why it gets no push, fetch or GitHub request.
#include "DashboardFeature/Sidebar/SidebarRow.h"
#include "DashboardFeature/Sidebar/WorktreeRowView.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

struct UnrecordedRowTest : ::testing::Test {
    void TearDown() override { settle(*rig.dashboard); }

    SidebarRig rig;
    std::string remote = rig.sandbox.makeBareRemote("remote.git");
    Repository app = rig.makeRepository("app");
    std::string made = rig.addWorktree(app, "made", "made"); // as the host makes its worktrees
    std::string stray = rig.worktrees + "/app/stray";
    std::unique_ptr<DashboardView> view;

    void SetUp() override {
        rig.sandbox.git(app.path, {"remote", "add", "origin", remote});
        rig.sandbox.git(app.path, {"push", "-q", "-u", "origin", "main"});
        rig.sandbox.git(app.path, {"remote", "set-head", "origin", "main"});
        rig.sandbox.record(app.path);
        // The agent's own worktree, made by plain git.
        rig.sandbox.git(app.path, {"worktree", "add", "-q", "-b", "stray", stray});
        rig.sandbox.commitFile(stray, "stray.txt", "stray\n", "Agent's own worktree");
        await(rig.dashboard->refresh(std::nullopt, true));
        view = rig.view();
        view->show();
    }
    QLabel* note(const std::string& path) const {
        auto* row = view->row(path);
        EXPECT_NE(row, nullptr) << path;
        return row ? row->content()->findChild<QLabel*>(QStringLiteral("unrecordedNote")) : nullptr;
    }
};

TEST_F(UnrecordedRowTest, AStrayRowSaysWhyItGetsNoPushFetchOrGitHubRequest) {
    auto* shown = note(stray);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), "not attached");
    EXPECT_EQ(shown->toolTip(), "Corvanta did not create this worktree, so it does not push, fetch or ask "
                                "GitHub for it until you attach it to app");
    EXPECT_TRUE(shown->isVisibleTo(view.get()));
    EXPECT_EQ(note(made), nullptr) << "the host made it";
    EXPECT_EQ(note(app.path), nullptr) << "the repository's own checkout";
}

} // namespace
} // namespace corvanta::testing
