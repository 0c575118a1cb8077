// The menu's push and rebase requests reaching a pull-request tab that was never shown, as while the
// Review tab is chosen: a real stack of two branches over a bare origin, read, pushed and restacked by
// the real services, the requests raised through the settings counters the menu raises.

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "PRFeature/Views/PullRequestsView.h"
#include "PRFeatureTests/Model/PullRequestsPushSupport.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

struct RequestRig : BranchActionRig {
    PullRequestViewsRig views;
    ObservableDefaults observed{*defaults};

    PullRequestsView::Arguments arguments() {
        return {repository,      {item()}, gh.client(), service(), store,
                currentBranch(), worktree, "main",      false};
    }
    PullRequestsView::Environment tabEnvironment() {
        PullRequestsView::Environment made;
        made.defaults = &observed;
        made.model = environment();
        made.model.errorLog = &log;
        made.model.sleeps = sleeps.scheduler();
        made.model.isOnline = [] { return true; };
        made.row = views.environment();
        made.pane.row = views.environment();
        made.footer = {defaults.get(), &views.links, views.desktop(), {}};
        made.composer = {defaults.get(), {}};
        return made;
    }
    // What the menu's command does: one more on the counter.
    void request(const char* key) { defaults->set(key, UserDefaults::Value(defaults->integer(key) + 1)); }
};

// The utility pane keeps the PRs layer built and hidden while the Review tab is chosen.
struct HiddenTab {
    QWidget window;
    PullRequestsView* view;
    HiddenTab(RequestRig& rig) {
        auto* layout = new QVBoxLayout(&window);
        view = new PullRequestsView(rig.arguments(), rig.tabEnvironment(), &window);
        layout->addWidget(view);
        view->hide();
        window.resize(480, 700);
        window.show();
    }
};

TEST(PullRequestsViewRequests, FromTheReviewTabPushAndRebaseActOnTheWholeStack) {
    enum class Request { push, rebase };
    for (auto request : {Request::push, Request::rebase}) {
        SCOPED_TRACE(request == Request::push ? "push" : "rebase on origin");
        ThrowawaySigningKey key;
        RequestRig rig;
        key.configure(rig.worktree);
        // Signing is required: every commit of the stack is signed as it is made.
        rig.gitIn(rig.worktree, {"config", "commit.gpgsign", "true"});
        // Two commits on the lower branch, so that rewording its top one leaves the upper branch on the
        // old one.
        rig.commit(rig.worktree, "feature");
        rig.commit(rig.worktree, "feature");
        rig.stackBranch("feature-2");
        if (request == Request::rebase) {
            rig.gitIn(rig.worktree, {"checkout", "-q", "feature"});
            rig.gitIn(rig.worktree, {"commit", "-q", "--amend", "-S", "-m", "Reworded"});
            rig.gitIn(rig.worktree, {"checkout", "-q", "feature-2"});
            ASSERT_NE(rig.sandbox.head(rig.worktree, "feature-2~1"),
                      rig.sandbox.head(rig.worktree, "feature"));
        }
        HiddenTab tab(rig);

        rig.request(request == Request::push ? PullRequestsView::pushRequestKey
                                             : PullRequestsView::rebaseRequestKey);

        // The action has answered once it wrote its note or error and the upper branch reached origin
        // (a note may come first, while the request waits for the tab's model).
        const auto answered = [&] {
            if (rig.log.entries().empty() || tab.view->model()->isBranchActionRunning())
                return false;
            for (const auto& entry : rig.log.entries())
                if (entry.isError)
                    return true;
            return rig.remoteTip("feature-2") == rig.sandbox.head(rig.worktree, "feature-2");
        };
        ASSERT_TRUE(processEventsUntil(answered, std::chrono::seconds(120))) << [&] {
            std::string written;
            for (const auto& entry : rig.log.entries())
                written += entry.message + "\n";
            return written;
        }();
        EXPECT_FALSE(tab.view->isVisible());
        for (const auto& entry : rig.log.entries())
            EXPECT_FALSE(entry.isError) << entry.message;
        // Both branches went to origin, the upper one still on the lower one.
        for (const auto* branch : {"feature", "feature-2"})
            EXPECT_EQ(rig.remoteTip(branch), rig.sandbox.head(rig.worktree, branch)) << branch;
        EXPECT_EQ(rig.sandbox.head(rig.worktree, "feature-2~1"), rig.sandbox.head(rig.worktree, "feature"));
        EXPECT_FALSE(rig.rebaseInProgress());
        EXPECT_TRUE(tab.view->model()->stacking().stack.isStacked());
    }
}

} // namespace
} // namespace corvanta::testing
