// The sidebar snapshot is rebuilt only when the rows or their stacks changed: a stack derived after a
// pass's snapshot still reaches the snapshot of the next pass.

#include "DashboardFeatureTests/Support/StackRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;

const CachedWorktree* cachedRow(const std::vector<CachedRepository>& snapshot, const std::string& path) {
    for (const auto& repository : snapshot)
        for (const auto& row : repository.worktrees)
            if (row.path == path)
                return &row;
    return nullptr;
}

TEST(SidebarCacheStacks, AStackDerivedAfterAPassesSnapshotReachesTheNextOne) {
    testing::DashboardRig rig;
    auto alpha = rig.makeRepository("alpha");
    testing::addBranchOn(rig, alpha, "b1", "main", "lower");
    auto upper = testing::addBranchOn(rig, alpha, "b2", "b1", "upper");
    auto model = rig.model();

    // The first pass writes its snapshot before it derives the stacks.
    await(model->refresh(std::nullopt, false));
    ASSERT_TRUE(model->derivedStacks().at(upper).isStacked());
    model->finishWrites();
    const auto* before = cachedRow(rig.store.load().cachedSidebar, upper);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->stackCheckedOut, std::nullopt);

    // The rows come back as they were; only the stacks are new.
    auto rows = model->groups();
    rig.clock.advance(1);
    await(model->refresh(std::nullopt, false));
    ASSERT_EQ(model->groups(), rows);
    model->finishWrites();
    const auto snapshot = rig.store.load().cachedSidebar;
    const auto* after = cachedRow(snapshot, upper);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->stackCheckedOut, "b2");
    EXPECT_EQ(after->stackBranches, (std::vector<std::string>{"b1", "b2"}));
}

} // namespace
} // namespace corvanta
