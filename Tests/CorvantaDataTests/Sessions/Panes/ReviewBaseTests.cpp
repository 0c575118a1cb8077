/*
 * Checks which base a branch is reviewed against, and how recent and how active a repository
 * counts as. ReviewBase asks its listing function for the worktree's pull requests first and turns
 * to the stacks when that gives no base; both are supplied here, so a test can change either
 * between calls. The activity checks need neither: they pass made-up rows to repositoryActivity
 * and hasActiveWork.
 */
#include "CorvantaData/Sessions/Overview/RepositoryActivity.h"
#include "CorvantaData/Sessions/Panes/ReviewBase.h"
#include "CorvantaDataTests/Stacks/StackTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

PullRequestSummary pullRequest(std::string state, std::string base) {
    PullRequestSummary summary;
    summary.state = std::move(state);
    summary.baseBranch = std::move(base);
    return summary;
}

TEST(ReviewBaseTest, TheFirstOpenPullRequestDecides) {
    struct Case {
        std::vector<PullRequestSummary> listed;
        std::optional<std::string> base;
    };
    // Closed and merged pull requests are passed over, and a base "main" comes back as
    // "origin/main".
    const std::vector<Case> cases = {
        {{pullRequest("CLOSED", "release"), pullRequest("OPEN", "main")}, "origin/main"},
        // An open one with an empty base leaves it to the stack, even when a later open one has a base.
        {{pullRequest("OPEN", ""), pullRequest("OPEN", "main")}, std::nullopt},
        {{pullRequest("MERGED", "main")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReviewBase::openPullRequestBase(c.listed), c.base);
}

TEST(ReviewBaseTest, StackedBranchesReviewAgainstTheBranchBelow) {
    testing::StackRig rig;
    rig.branch("feature-a", "main");
    rig.branch("feature-b", "feature-a");
    // Captured by reference, so each assignment below changes what the next call sees. No value
    // stands for a failed listing, unlike an empty list.
    std::optional<std::vector<PullRequestSummary>> listed;
    ReviewBase review{[&](const Worktree&) { return listed; }, rig.stacks};

    EXPECT_EQ(review.reviewBase(rig.worktree()), "refs/heads/feature-a");
    // The bottom branch sits on the default base: the reading's base ref, not refs/heads/main.
    rig.checkout("feature-a");
    EXPECT_EQ(review.reviewBase(rig.worktree()), "origin/main");
    // A branch in no stack.
    rig.branch("alone", "main");
    rig.checkout("main");
    rig.checkout("alone");
    // Asks the stack alone, without the listing.
    EXPECT_EQ(review.stackReviewBase(rig.worktree()), "origin/main");

    // An open pull request wins over the stack; a failed listing falls through to it.
    rig.checkout("feature-b");
    listed = std::vector<PullRequestSummary>{pullRequest("OPEN", "release")};
    EXPECT_EQ(review.reviewBase(rig.worktree()), "origin/release");
    listed.reset();
    EXPECT_EQ(review.reviewBase(rig.worktree()), "refs/heads/feature-a");
}

WorktreeItem row(std::int64_t activity, std::optional<SessionStatus> status = std::nullopt,
                 bool dirty = false) {
    WorktreeItem item;
    item.lastActivityAt = activity;
    item.isDirty = dirty;
    if (status)
        item.session = AgentSession{"s", AgentKind::claudeCode, *status};
    return item;
}

TEST(RepositoryActivityTest, TheMainCheckoutCountsOnlyWithASession) {
    struct Case {
        std::vector<WorktreeItem> items;
        std::int64_t activity;
        bool active;
    };
    // The first row is the main checkout. In 900, 300, 700 it has no session, so 900 is left out
    // and 700 is the latest. With a session its 500 counts, but a finished session alone is not
    // active work: the row must also be dirty, or another session must be running.
    const std::vector<Case> cases = {
        {{}, 0, false},
        {{row(500)}, 0, false},
        {{row(500, SessionStatus::finished)}, 500, false},
        {{row(500, SessionStatus::finished, true)}, 500, true},
        {{row(900), row(300), row(700)}, 700, false},
        {{row(100), row(50, SessionStatus::running)}, 50, true},
    };
    for (const auto& c : cases) {
        RepositoryGroup group{Repository{"r", "/r"}, c.items};
        EXPECT_EQ(repositoryActivity(group), c.activity);
        EXPECT_EQ(hasActiveWork(group), c.active);
    }
}

} // namespace
} // namespace corvanta
