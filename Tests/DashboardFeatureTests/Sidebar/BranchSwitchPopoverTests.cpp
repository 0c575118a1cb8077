// The branch-switch popover over a model on a real repository: it offers only the branches no
// worktree holds, switches the row's worktree, and closes once the switch is over, failed or not.
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/Menus/BranchSwitchPopover.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QLabel>
#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Runs the popover against a real git repository with two extra worktrees, and checks its result
// both in the dashboard model and through git itself. SetUp adds two branches that no worktree
// holds and waits for a refresh, so that the rows exist before a test asks for one. Most tests
// open the popover directly and count its reports in done; the last one lets the dashboard view
// present and close it. TearDown settles the dashboard while the rig is still alive, before the
// members are destroyed.
struct BranchSwitchTest : ::testing::Test {
    void TearDown() override { settle(*rig.dashboard); }

    SidebarRig rig;
    Repository app = rig.makeRepository("app");
    std::string feature = rig.addWorktree(app, "feature/x", "feature-x");
    std::string held = rig.addWorktree(app, "held", "held");
    // Git takes "&", "<" and ">" in a branch name: it is shown as written, never as markup.
    const std::string odd = "fix&<b>bold</b>";
    int done = 0;

    // "free" and the oddly named branch are created without a checkout, which is what makes them
    // available to switch to.
    void SetUp() override {
        rig.sandbox.git(app.path, {"branch", "free"});
        rig.sandbox.git(app.path, {"branch", odd});
        await(rig.dashboard->refresh(std::nullopt, true));
    }
    // Returns a copy from the model's current groups, so it must be called again after a refresh
    // to see a new branch. A missing path throws, which fails the test and names the path.
    WorktreeItem row(const std::string& path) const {
        for (const auto& group : rig.dashboard->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        throw std::runtime_error("no row for " + path);
    }
    // Returns once the branches have loaded, so callers can read them at once. The check is an
    // expectation because GoogleTest's assertions cannot be used in a function that returns a
    // value.
    std::unique_ptr<BranchSwitchPopover> popover(const std::string& path) {
        auto made = std::make_unique<BranchSwitchPopover>(
            row(path), *rig.dashboard, [this] { ++done; }, *rig.defaults);
        EXPECT_TRUE(processEventsUntil([&] { return made->branches().has_value(); }));
        return made;
    }
};

TEST_F(BranchSwitchTest, OffersOnlyBranchesNoWorktreeHolds) {
    auto shown = popover(feature);
    auto offered = *shown->branches();
    // The order of the offer is not under test. Sorted, the odd name comes first, since "fi"
    // precedes "fr".
    std::ranges::sort(offered);
    EXPECT_EQ(offered, (std::vector<std::string>{odd, "free"}));
    EXPECT_EQ(shown->findChild<QLabel*>("currentBranch")->text(), "feature/x");

    auto* row = shown->branchRow(odd);
    ASSERT_NE(row, nullptr);
    auto* name = row->findChildren<QLabel*>().back();
    EXPECT_EQ(name->text().toStdString(), odd);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // Qt may take tooltip text for markup, so this name is escaped and wrapped to keep its
    // spacing. The harmless "free" stays plain text.
    EXPECT_EQ(row->toolTip(),
              "<p style=\"white-space:pre\">git checkout fix&amp;&lt;b&gt;bold&lt;/b&gt; in this "
              "worktree</p>");
    EXPECT_EQ(shown->branchRow("free")->toolTip(), "git checkout free in this worktree");
}

TEST_F(BranchSwitchTest, AClickDisablesTheListSwitchesAndReportsDoneOnce) {
    auto shown = popover(feature);
    shown->branchRow("free")->click();
    // Checked before events are processed again, so the list must be locked by the click itself
    // and not by the finished checkout.
    EXPECT_TRUE(shown->isSwitching());
    EXPECT_FALSE(shown->branchList()->isEnabled());
    shown->branchRow(odd)->click(); // disabled: no second switch
    ASSERT_TRUE(processEventsUntil([&] { return done > 0; }));
    await(rig.dashboard->refresh(std::nullopt, false));
    // The refresh awaited above gives a second report time to arrive, so the count of exactly 1
    // means more than it would right after the wait.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(row(feature).worktree.branch, "free");
    EXPECT_EQ(rig.sandbox.git(feature, {"branch", "--show-current"}), "free\n");
}

TEST_F(BranchSwitchTest, EveryBranchHeldShowsTheEmptyMessage) {
    // The dashboard is not refreshed after these deletions, so the popover must find the branches
    // as they are when it opens.
    rig.sandbox.git(app.path, {"branch", "-D", "free"});
    rig.sandbox.git(app.path, {"branch", "-D", odd});
    auto shown = popover(feature);
    EXPECT_TRUE(shown->branches()->empty());
    // With nothing to offer no list is built at all, so callers have to allow for null here.
    EXPECT_EQ(shown->branchList(), nullptr);
    EXPECT_EQ(shown->statusLabel()->text(), "Every other local branch is checked out elsewhere.");
}

// Presented by the list: the popover closes when the switch ends, also when the checkout failed.
TEST_F(BranchSwitchTest, TheListClosesThePopoverWhenACheckoutFails) {
    auto actions = rig.actions();
    // The view passes in its own finished callback, which must reach the popover unchanged; it is
    // how the view learns that the switch is over.
    actions.branchSwitchPopover = [this](const WorktreeItem& item, std::function<void()> finished) {
        return new BranchSwitchPopover(item, *rig.dashboard, std::move(finished), *rig.defaults);
    };
    DashboardView view(*rig.dashboard, rig.observed, rig.avatars, actions, "/home/nobody", false);
    view.show();
    view.setPendingBranchSwitch(row(feature));
    // A QPointer turns null when its object is deleted, so the wait below can detect the closing
    // without touching a dead popover.
    QPointer<BranchSwitchPopover> shown = view.branchSwitchPopover()->findChild<BranchSwitchPopover*>();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(processEventsUntil([&] { return shown->branches().has_value(); }));
    // Gone since it was listed: the checkout fails.
    rig.sandbox.git(app.path, {"branch", "-D", "free"});
    shown->branchRow("free")->click();
    ASSERT_TRUE(processEventsUntil([&] { return shown.isNull(); }));
    EXPECT_EQ(view.branchSwitchPopover(), nullptr);
    EXPECT_FALSE(view.pendingBranchSwitch());
    // The failure is reported once in the error log, since the popover that could have shown it is
    // gone.
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_TRUE(rig.errors.entries()[0].isError);
    EXPECT_EQ(row(feature).worktree.branch, "feature/x");
}

} // namespace
} // namespace corvanta::testing
