// The pull-request tab in the utility pane: made for the selected worktree, kept while another tab is
// chosen, handed the same worktree's new branch and rows, and writing its drafts through the
// application's one writer.

#include "AppTests/Utility/UtilityRig.h"
#include "PRFeature/Views/PullRequestsView.h"
#include "Utility/SwitchedUtility.h"

#include <QPointer>

namespace corvanta::testing {
namespace {

using PullRequestTabWiring = UtilityWindow;

PullRequestsView* pullRequestsTab(UtilityPane* pane) {
    auto* switched = pane->switchedLayer();
    return switched ? qobject_cast<PullRequestsView*>(switched->pullRequestsLayer()) : nullptr;
}

TEST_F(PullRequestTabWiring, TheTabIsKeptWhileHiddenAndTakesItsWorktreesNewBranch) {
    open();
    auto item = row("topic");
    list({item});
    dashboard().setSelection(item);
    setTab("pullRequests");
    QPointer<PullRequestsView> tab = pullRequestsTab(utility());
    ASSERT_FALSE(tab.isNull());
    EXPECT_TRUE(tab->isVisibleTo(utility()));
    EXPECT_EQ(tab->identity(), item.worktree.repositoryPath + "#" + item.worktree.path);
    EXPECT_EQ(tab->model()->environment().drafts, app->dependencies().pullRequestDrafts);
    auto model = tab->model();

    setTab("review");
    ASSERT_EQ(pullRequestsTab(utility()), tab.data()) << "kept, hidden";
    EXPECT_FALSE(tab->isVisibleTo(utility()));
    setTab("pullRequests");
    EXPECT_EQ(pullRequestsTab(utility()), tab.data());
    EXPECT_EQ(tab->model(), model) << "the same worktree keeps its model";

    // The worktree checks out another branch: the same tab and model take it, with the new rows.
    auto renamed = item.renamed("topic-2");
    list({renamed});
    dashboard().setSelection(renamed);
    ASSERT_EQ(pullRequestsTab(utility()), tab.data());
    EXPECT_EQ(tab->model(), model);
    ASSERT_EQ(model->items().size(), 1u);
    EXPECT_EQ(model->items().front().worktree.branch, "topic-2");

    // Another worktree starts a tab of its own.
    auto other = row("other");
    list({renamed, other});
    dashboard().setSelection(other);
    EXPECT_TRUE(tab.isNull());
    ASSERT_NE(pullRequestsTab(utility()), nullptr);
    EXPECT_EQ(pullRequestsTab(utility())->model()->worktreePath(), other.worktree.path);
}

TEST(PullRequestTabDrafts, WhatTheWriterHoldsIsWrittenBeforeTheApplicationGoes) {
    AppRig rig;
    auto app = std::make_unique<CorvantaApp>(rig.environment);
    // Held here too, so only the application's own finishing can have written it.
    auto drafts = app->dependencies().pullRequestDrafts;
    PullRequestFormDraft draft{"Quiet down the parser", "Fewer logs.", "", {"ui"}, true};
    drafts->write("/r#topic", draft);
    app->dependencies().hookInstallation().waitForFinished();
    app.reset();
    auto stored = MetadataStore(rig.environment.paths.metadataFile).snapshot()->pullRequestDrafts;
    ASSERT_EQ(stored.count("/r#topic"), 1u);
    EXPECT_EQ(stored.at("/r#topic"), draft);
}

} // namespace
} // namespace corvanta::testing
