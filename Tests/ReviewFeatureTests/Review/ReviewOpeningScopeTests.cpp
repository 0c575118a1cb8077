#include "ReviewFeatureTests/Review/ReviewViewRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::ReviewViewRig;
using Scope = ReviewModel::Scope;
using Names = std::vector<std::string>;

Names shownPaths(const ReviewModel& model) {
    Names found;
    for (const auto& file : model.files())
        found.push_back(file.path);
    return found;
}

// Until the user picks a scope, the review shows the worktree's uncommitted changes once it has any
// (an agent's fresh work), and the last commit before; it stores no scope of its own meanwhile.
TEST(ReviewOpeningScopeTests, WithNoScopeChosenTheReviewFollowsTheUncommittedChanges) {
    ReviewViewRig rig;
    auto view = rig.view();
    auto& model = view->model();
    EXPECT_EQ(model.scope(), Scope::lastCommit);
    EXPECT_EQ(shownPaths(model), Names{"feature.txt"});

    // The screen was open before the agent wrote.
    rig.write("answer.c", "int answer = 42;\n");
    rig.write("README", "hello\nagain\n");
    await(model.reload());
    EXPECT_EQ(model.scope(), Scope::uncommitted);
    EXPECT_TRUE(model.showsUncommitted());
    EXPECT_EQ(shownPaths(model), (Names{"README", "answer.c"}));
    EXPECT_FALSE(rig.settings->object(ReviewModel::scopeKey(rig.path)).has_value());

    // A new screen on the same worktree opens there too.
    auto again = rig.view();
    EXPECT_EQ(again->model().scope(), Scope::uncommitted);
    EXPECT_EQ(shownPaths(again->model()), (Names{"README", "answer.c"}));

    // Once the work is committed, the review stays where the user committed.
    rig.gitIn({"add", "-A"});
    rig.gitIn({"commit", "-q", "-m", "Add the answer"});
    await(model.reload());
    EXPECT_EQ(model.scope(), Scope::uncommitted);
    EXPECT_TRUE(model.files().empty());
}

TEST(ReviewOpeningScopeTests, AChosenScopeStaysWhateverTheWorktreeHolds) {
    struct Case {
        const char* name;
        Scope chosen;
        bool changed;
        Names shown;
    };
    const std::vector<Case> cases = {
        {"last commit chosen, with changes", Scope::lastCommit, true, {"feature.txt"}},
        {"uncommitted chosen, clean", Scope::uncommitted, false, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ReviewViewRig rig;
        rig.settings->set(ReviewModel::scopeKey(rig.path), storageName(row.chosen));
        if (row.changed)
            rig.write("answer.c", "int answer = 42;\n");
        auto view = rig.view();
        EXPECT_EQ(view->model().scope(), row.chosen);
        EXPECT_EQ(shownPaths(view->model()), row.shown);
    }
}

// Choosing a scope on the screen ends the following: it is remembered and kept.
TEST(ReviewOpeningScopeTests, PickingAScopeEndsTheFollowing) {
    ReviewViewRig rig;
    rig.write("answer.c", "int answer = 42;\n");
    auto view = rig.view();
    ASSERT_EQ(view->model().scope(), Scope::uncommitted);

    ReviewViewRig::showScope(*view, Scope::lastCommit);
    EXPECT_EQ(rig.settings->string(ReviewModel::scopeKey(rig.path)), "lastCommit");
    await(view->model().reload());
    EXPECT_EQ(view->model().scope(), Scope::lastCommit);
    EXPECT_EQ(shownPaths(view->model()), Names{"feature.txt"});
}

} // namespace
} // namespace corvanta
