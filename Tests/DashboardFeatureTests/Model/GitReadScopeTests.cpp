// The model's git read scope with the real inotify watcher over the workspace folders.

#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::processEventsUntil;

struct ModelGitReadScope : ::testing::Test {
    testing::DashboardRig rig;
    Repository alpha = rig.makeRepository("alpha");
    Repository beta = rig.makeRepository("beta");
    std::string betaTopic = rig.addWorktree(beta, "topic", "topic");
    std::unique_ptr<DashboardModel> model = rig.model(true);

    void pass() { await(model->refresh(std::nullopt, false)); }
    GitReadScope lastScope() const { return rig.gate->calls().back().scope; }
};

TEST_F(ModelGitReadScope, TheFirstPassReadsAllAndLeavesTheWatchersChangesForTheNext) {
    ASSERT_TRUE(processEventsUntil([&] { return model->watcher().isWatching(); }));
    // Rows shown before the first reading (as the sidebar cache restores them) get their read dates.
    RepositoryGroup shown{alpha, {}, std::nullopt};
    model->setGroups({shown});
    EXPECT_TRUE(model->gitReadScope({}).isAll());
    EXPECT_EQ(model->gitReadAt(), (std::map<std::string, Date>{{alpha.path, rig.clock.now}}));
    EXPECT_FALSE(model->hasLoaded());

    pass();
    EXPECT_TRUE(lastScope().isAll());
    // The watcher recorded its roots when it began; the second pass takes them: every repository.
    pass();
    EXPECT_EQ(lastScope(), GitReadScope::only({alpha.path, beta.path}));
    pass();
    EXPECT_EQ(lastScope(), GitReadScope::only({}));
}

TEST_F(ModelGitReadScope, ChangesOnDiskForceTheirRepositoryAndGitMetadataMakesStacksDue) {
    ASSERT_TRUE(processEventsUntil([&] { return model->watcher().isWatching(); }));
    pass();
    pass();
    ASSERT_EQ(lastScope(), GitReadScope::only({alpha.path, beta.path}));
    // Every row's stack is current for a long while: only a pass that makes rows due derives them.
    std::map<std::string, Date> later;
    for (const auto& path : model->worktreePaths())
        later[path] = rig.clock.now.adding(100000);
    model->setNextStackDerivation(later);

    // A change inside beta's worktree, which lies outside beta's folder, reaches beta through its row.
    testing::writeFile(betaTopic + "/notes", "x");
    ASSERT_TRUE(processEventsUntil([&] {
        pass();
        return lastScope() == GitReadScope::only({beta.path});
    }));
    EXPECT_EQ(model->nextStackDerivation(), later) << "a change outside .git leaves the stacks";

    // A new branch changes alpha's git metadata: alpha is read and all its rows' stacks are due.
    rig.sandbox.git(alpha.path, {"branch", "feature"});
    ASSERT_TRUE(processEventsUntil([&] {
        pass();
        return lastScope().includes(alpha.path);
    }));
    // Due at once, the pass derives it afresh: a lone branch, next due an hour later.
    auto derived = later;
    derived[alpha.path] = rig.clock.now.adding(3600);
    EXPECT_EQ(model->nextStackDerivation(), derived);
}

TEST_F(ModelGitReadScope, ForcedPathsAreReadAndStampedEvenWhenNoRepositoryHasThem) {
    pass();
    await(model->refresh(std::string("/no/such/repository"), false));
    EXPECT_TRUE(lastScope().includes("/no/such/repository"));
    EXPECT_EQ(model->gitReadAt().at("/no/such/repository"), rig.clock.now);
    EXPECT_EQ(model->groups().size(), 2u);
}

} // namespace
} // namespace corvanta
