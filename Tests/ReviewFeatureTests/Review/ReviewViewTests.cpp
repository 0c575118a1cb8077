#include "CorvantaData/Agents/LanguageModel.h"
#include "CorvantaDomain/Repositories/StackSelection.h"
#include "ReviewFeatureTests/Review/ReviewViewRig.h"

#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::processEventsUntil;
using testing::ReviewViewRig;
using Scope = ReviewModel::Scope;

DiffFile fileWith(const std::string& path, const std::string& line) {
    return DiffFile(path, {DiffHunk{1, 1, {{DiffLine::Kind::addition, line}}}});
}

ReviewThread thread(const std::string& id) {
    return ReviewThread::make(id, "feature.txt", 1, false, {{std::nullopt, "User", "ann", "Why?"}});
}

LocalReview reviewWithFinding(const std::string& id) {
    return LocalReview(AgentKind::claudeCode, "snapshot", "revision", {thread(id)});
}

// Each request counter, moved on by another window, and what the screen does about it.
TEST(ReviewViewTests, EachCounterChangeHasItsEffect) {
    struct Case {
        const char* counter;
        std::function<void(ReviewViewRig&, ReviewView&)> setUp;
        std::function<bool(ReviewViewRig&, ReviewView&)> effect;
    };
    // Three hunks hold "x": the find starts at the first.
    auto threeMatches = [](ReviewViewRig&, ReviewView& view) {
        view.model().setFiles({fileWith("a", "x"), fileWith("b", "x"), fileWith("c", "x")});
        view.model().setFindQuery("x");
        ASSERT_EQ(view.model().findTargets().size(), 3u);
        ASSERT_EQ(view.model().currentFind(), 0);
    };
    const std::vector<Case> cases = {
        {"reviewFindRequest", [](ReviewViewRig&, ReviewView&) {},
         [](ReviewViewRig&, ReviewView& view) { return view.showsFind() && view.findBar() != nullptr; }},
        {"reviewFindNextRequest", threeMatches,
         [](ReviewViewRig&, ReviewView& view) { return view.model().currentFind() == 1; }},
        {"reviewFindPreviousRequest", threeMatches,
         [](ReviewViewRig&, ReviewView& view) { return view.model().currentFind() == 2; }},
        {"commitRequest",
         [](ReviewViewRig& rig, ReviewView& view) {
             rig.write("feature.txt", "two\n");
             ReviewViewRig::showScope(view, Scope::uncommitted);
             view.model().setCommitMessage("Change the feature");
         },
         [](ReviewViewRig& rig, ReviewView&) {
             return rig.gitIn({"log", "-1", "--format=%s"}) == "Change the feature\n";
         }},
        // The stored review changed behind the screen, and GitHub has no conversations now.
        {"pullRequestCacheGeneration",
         [](ReviewViewRig& rig, ReviewView& view) {
             view.model().setThreads({thread("old")});
             rig.stored.byPath[rig.path] = reviewWithFinding("new");
         },
         [](ReviewViewRig& rig, ReviewView& view) {
             return view.localReview().review() == rig.stored.byPath[rig.path] &&
                    view.model().threads().empty();
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.counter);
        ReviewViewRig rig;
        auto view = rig.view();
        ASSERT_TRUE(view->model().hasLoaded());
        row.setUp(rig, *view);
        ASSERT_FALSE(row.effect(rig, *view));
        rig.bump(row.counter);
        EXPECT_TRUE(processEventsUntil([&] { return row.effect(rig, *view); }));
    }
}

// Counters moved on before the screen existed are history: showing it acts on none of them.
TEST(ReviewViewTests, FirstDisplayReactsToNoCounter) {
    ReviewViewRig rig;
    rig.settings->set(ReviewView::commitRequestKey, std::int64_t(4));
    for (const char* key : {ReviewView::findRequestKey, ReviewView::findNextRequestKey,
                            ReviewView::findPreviousRequestKey, ReviewView::automationGenerationKey})
        rig.settings->set(key, std::int64_t(7));
    rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
    rig.write("feature.txt", "two\n");
    rig.stored.byPath[rig.path] = reviewWithFinding("stored");
    const auto head = rig.head();
    const int loadsBefore = rig.stored.loads;

    auto view = rig.view();
    ASSERT_EQ(view->model().scope(), Scope::uncommitted);
    ASSERT_EQ(view->model().files().size(), 1u);
    ASSERT_TRUE(processEventsUntil([&] { return *view->runningTasks() == 0; }));

    EXPECT_FALSE(view->showsFind());
    EXPECT_EQ(rig.head(), head);
    EXPECT_FALSE(view->model().status().has_value());
    EXPECT_EQ(rig.settings->integer(ReviewView::automationGenerationKey), 7);
    // The model's own first reading, nothing more.
    EXPECT_EQ(rig.stored.loads, loadsBefore + 1);
}

// A change of the local review result moves the generation on once; the reload that causes reads the
// same review back and moves it no further.
TEST(ReviewViewTests, LocalReviewChangeMovesTheGenerationOnOnce) {
    ReviewViewRig rig;
    auto view = rig.view();
    const int loadsBefore = rig.stored.loads;

    view->localReview().setReview(reviewWithFinding("one"));
    EXPECT_EQ(rig.settings->integer(ReviewView::automationGenerationKey), 1);
    // The move reads the stored review back and fetches the conversations again: once both have
    // answered, nothing more is under way.
    ASSERT_TRUE(processEventsUntil([&] {
        return rig.stored.loads > loadsBefore && !view->localReview().isReading() &&
               *view->runningTasks() == 0;
    }));
    EXPECT_EQ(rig.settings->integer(ReviewView::automationGenerationKey), 1);
    EXPECT_EQ(rig.stored.loads, loadsBefore + 1);
}

// A model that drafts every diff the same way.
class DraftingModel : public LanguageModel {
public:
    bool isAvailable() const override { return true; }
    std::string respond(const std::string&, const std::string&) const override {
        return "Change the feature\n\nBecause it is better.";
    }
};

// Without an on-device model the footer's draft button is off and says why, as the screen is built;
// with one it drafts.
TEST(ReviewViewTests, TheDraftButtonWorksOnlyWithAnOnDeviceModel) {
    struct Case {
        const char* name;
        std::shared_ptr<const LanguageModel> model;
        bool enabled;
        QString help;
    };
    const std::vector<Case> cases = {
        {"none on this computer", std::make_shared<UnavailableLanguageModel>(), false,
         FoundationModelClient::unavailableMessage},
        {"one that drafts", std::make_shared<DraftingModel>(), true,
         "Draft the commit message from the uncommitted diff with the on-device model; only fills an empty "
         "message"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ReviewViewRig rig;
        rig.service.summariser.model = row.model;
        rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
        rig.write("feature.txt", "two\n");
        auto view = rig.view();
        auto* footer = view->footer();
        ASSERT_NE(footer, nullptr);
        ASSERT_EQ(footer->mode(), ReviewFooterView::Mode::edit);
        ASSERT_EQ(view->model().commitMessage(), "");
        EXPECT_EQ(footer->draftButton()->isEnabled(), row.enabled);
        EXPECT_EQ(footer->draftButton()->toolTip(), row.help);
        if (!row.enabled)
            continue;
        footer->draftButton()->click();
        EXPECT_TRUE(processEventsUntil(
            [&] { return view->model().commitMessage() == "Change the feature\n\nBecause it is better."; }));
        EXPECT_TRUE(rig.messages().empty());
    }
}

// The stack of a worktree the screen has already left answers late, after the new worktree's: it
// changes neither what is shown nor what is remembered for the new one.
TEST(ReviewViewTests, AStackReadOfAWorktreeLeftBehindChangesNothing) {
    ReviewViewRig rig;
    const auto other = rig.fixture.sandbox.makeRepository("other").path;
    rig.fixture.sandbox.git(other, {"checkout", "-q", "-b", "solo"});
    rig.holding->hold(rig.path);
    auto view = rig.view(std::nullopt, false);
    ASSERT_TRUE(view->isWorktreeTaskRunning());

    view->setWorktree(Worktree{"other", other, "solo", other});
    ASSERT_TRUE(ReviewViewRig::settle(*view));
    ASSERT_EQ(view->model().worktreePath(), other);
    ASSERT_EQ(StackSelection::branch(*rig.settings, other), std::optional<std::string>("solo"));
    const auto reloads = view->model().reloadGeneration();

    rig.holding->release(rig.path);
    ASSERT_TRUE(processEventsUntil([&] { return *view->runningTasks() == 0; }));
    EXPECT_EQ(view->model().worktreePath(), other);
    EXPECT_EQ(StackSelection::branch(*rig.settings, other), std::optional<std::string>("solo"));
    EXPECT_FALSE(StackSelection::branch(*rig.settings, rig.path));
    EXPECT_EQ(view->model().reloadGeneration(), reloads);
    EXPECT_FALSE(view->isWorktreeTaskRunning());
}

TEST(ReviewViewTests, CommitRequestWhileTheLocalReviewRunsIsDropped) {
    ReviewViewRig rig;
    std::promise<void> release;
    rig.stored.runGate = release.get_future().share();
    rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
    rig.write("feature.txt", "two\n");
    auto view = rig.view();
    const auto head = rig.head();

    auto running = view->localReview().start(view->model().files(), "");
    ASSERT_TRUE(view->localReview().isRunning());
    rig.bump(ReviewView::commitRequestKey);
    QCoreApplication::processEvents();
    release.set_value();
    testing::await(std::move(running));
    // A commit the request had started would count among the screen's tasks until it ends.
    ASSERT_TRUE(processEventsUntil([&] { return *view->runningTasks() == 0; }));

    EXPECT_EQ(rig.head(), head);
    EXPECT_FALSE(view->model().status().has_value());
}

// The menu's commit request commits only what the footer could: anything else would commit changes
// the screen never showed, or report a commit that never happened.
TEST(ReviewViewTests, CommitRequestOutsideTheUncommittedDiffCommitsNothing) {
    struct Case {
        const char* name;
        Scope scope;
        bool dirty;
        bool onStackEntry;
    };
    const std::vector<Case> cases = {
        {"last commit shown", Scope::lastCommit, true, false},
        {"clean worktree", Scope::uncommitted, false, false},
        {"stack entry shown", Scope::uncommitted, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ReviewViewRig rig;
        if (row.onStackEntry) {
            rig.gitIn({"checkout", "-q", "-b", "top"});
            rig.commit("top.txt", "top\n", "Add top");
            StackSelection::remember(*rig.settings, std::string("feature"), rig.path);
        }
        if (row.dirty)
            rig.write("feature.txt", "two\n");
        rig.settings->set(ReviewModel::scopeKey(rig.path),
                          std::string(row.scope == Scope::uncommitted ? "uncommitted" : "lastCommit"));
        auto view = rig.view();
        ASSERT_EQ(view->model().stackTarget().has_value(), row.onStackEntry);
        const auto head = rig.head();
        const auto status = rig.gitIn({"status", "--porcelain"});

        rig.bump(ReviewView::commitRequestKey);
        // Either outcome ends the wait: the status, or a commit that should not have happened.
        ASSERT_TRUE(
            processEventsUntil([&] { return view->model().status().has_value() || rig.head() != head; }));

        EXPECT_EQ(view->model().status(), std::optional<std::string>("Nothing ticked to commit."));
        EXPECT_EQ(rig.head(), head);
        EXPECT_EQ(rig.gitIn({"status", "--porcelain"}), status);
        EXPECT_EQ(rig.messages(), std::vector<std::string>{"app: Nothing ticked to commit."});
    }
}

// The GitHub conversations shown are those of the branch's open pull request, read through the
// pull-request caches (seeded here; GitHub itself is out of reach).
TEST(ReviewViewTests, ConversationsComeFromTheBranchsOpenPullRequest) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::string>> listing; // number, state, in listing order
        bool detached;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"merged, then open", {{1, "MERGED"}, {2, "OPEN"}}, false, {"thread-2"}},
        {"only closed and merged", {{1, "MERGED"}, {3, "CLOSED"}}, false, {}},
        {"detached head: the recorded branch", {{2, "OPEN"}}, true, {"thread-2"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ReviewViewRig rig;
        auto pullRequests = rig.service.branchOperations().pullRequestReads();
        std::vector<PullRequestSummary> summaries;
        for (const auto& [number, state] : row.listing) {
            PullRequestSummary summary;
            summary.number = number;
            summary.title = "Change";
            summary.url = "https://github.com/o/app/pull/" + std::to_string(number);
            summary.headBranch = "feature";
            summary.state = state;
            summaries.push_back(summary);
        }
        pullRequests.rememberListing(rig.path, GitHubClient::ListScope::branch("feature"), summaries);
        rig.fixture.store.updatePersisting([&](AppMetadata& metadata) {
            for (const auto& [number, state] : row.listing) {
                auto key = PullRequestStore::conversationKey(rig.path, number);
                metadata.conversationCache[key] = CachedConversation{"", {}, Date::now()};
                metadata.threadsCache[AppMetadata::threadsKey(rig.path, number)] =
                    CachedThreads{{thread("thread-" + std::to_string(number))}, Date::now()};
                metadata.fetchedAt[key] = Date::now();
            }
        });
        auto worktree = rig.worktree();
        if (row.detached)
            rig.gitIn({"checkout", "-q", "--detach"});
        auto view = rig.view(worktree);

        std::vector<std::string> shown;
        for (const auto& found : view->model().fetchThreads()())
            shown.push_back(found.id);
        EXPECT_EQ(shown, row.shown);
    }
}

// Two requests in a row, as a held-down shortcut or two windows make them: one commit, no error.
TEST(ReviewViewTests, RapidCommitRequestsCommitOnce) {
    ReviewViewRig rig;
    rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
    rig.write("feature.txt", "two\n");
    auto view = rig.view();
    const auto head = rig.head();

    rig.bump(ReviewView::commitRequestKey);
    rig.bump(ReviewView::commitRequestKey);
    ASSERT_TRUE(processEventsUntil([&] { return *view->runningTasks() == 0 && rig.head() != head; }));

    EXPECT_EQ(rig.head("HEAD~1"), head);
    EXPECT_EQ(rig.gitIn({"status", "--porcelain"}), "");
    EXPECT_EQ(rig.messages(), std::vector<std::string>{});
}

// --- The stack ---------------------------------------------------------------------------------------

struct StackedRig : ReviewViewRig {
    // main ← feature ← top, with top checked out.
    StackedRig() {
        gitIn({"checkout", "-q", "-b", "top"});
        commit("top.txt", "top\n", "Add top");
    }
};

TEST(ReviewViewTests, RememberedStackBranchIsShownWhileTheStackHoldsIt) {
    struct Case {
        const char* name;
        std::optional<std::string> remembered;
        std::string shown;
        std::optional<ReviewModel::StackTarget> target;
    };
    const std::vector<Case> cases = {
        {"nothing remembered", std::nullopt, "top", std::nullopt},
        {"a branch of the stack", "feature", "feature", ReviewModel::StackTarget{"main", "feature"}},
        {"a branch no longer in the stack", "gone", "top", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        StackedRig rig;
        StackSelection::remember(*rig.settings, row.remembered, rig.path);
        auto view = rig.view();
        ASSERT_EQ(view->stack().branches, (std::vector<std::string>{"feature", "top"}));
        EXPECT_EQ(view->selectedBranch(), row.shown);
        EXPECT_EQ(view->model().stackTarget(), row.target);
        EXPECT_EQ(view->model().isReadOnly(), row.target.has_value());
        ASSERT_NE(view->stackStrip(), nullptr);
    }
}

TEST(ReviewViewTests, ShowingABranchSetsTheStackTargetAndIsRememberedPerWorktree) {
    StackedRig rig;
    auto view = rig.view();
    view->model().setCommitTarget(rig.head("main"));

    view->show("feature");
    EXPECT_EQ(view->model().commitTarget(), std::nullopt);
    EXPECT_EQ(view->model().stackTarget(), (ReviewModel::StackTarget{"main", "feature"}));
    EXPECT_EQ(StackSelection::branch(*rig.settings, rig.path), std::optional<std::string>("feature"));
    ASSERT_TRUE(processEventsUntil([&] { return view->model().hasLoaded(); }));

    // A second screen on the same worktree finds the choice; another worktree does not.
    auto again = rig.view();
    EXPECT_EQ(again->selectedBranch(), "feature");
    EXPECT_EQ(StackSelection::branch(*rig.settings, rig.path + "-other"), std::nullopt);

    // The checked-out branch, and a branch the stack knows no parent for, leave no stack target.
    view->show("top");
    EXPECT_EQ(view->model().stackTarget(), std::nullopt);
    view->show("unknown");
    EXPECT_EQ(view->model().stackTarget(), std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return view->model().hasLoaded(); }));
}

// --- A change of worktree ---------------------------------------------------------------------------

TEST(ReviewViewTests, WorktreeChangeMakesFreshModelsAndSelectsAgain) {
    StackedRig rig;
    auto other = rig.fixture.sandbox.makeRepository("other");
    Worktree otherWorktree{"other", other.path, "main", other.path};
    StackSelection::remember(*rig.settings, std::string("feature"), rig.path);
    auto view = rig.view();
    ASSERT_EQ(view->selectedBranch(), "feature");
    auto* firstLocalReview = &view->localReview();
    view->setShowsLocalReview(true);
    view->setCollapsedAll(true);

    view->setWorktree(otherWorktree);
    // Before the new worktree's task has run: the models are the new worktree's, the sheet is closed.
    EXPECT_EQ(view->model().worktreePath(), other.path);
    EXPECT_EQ(&view->localReview(), &rig.localReviews.model(other.path));
    EXPECT_NE(&view->localReview(), firstLocalReview);
    EXPECT_FALSE(view->showsLocalReview());
    EXPECT_TRUE(view->collapsedAll());
    ASSERT_TRUE(ReviewViewRig::settle(*view));
    EXPECT_EQ(view->selectedBranch(), "main");
    EXPECT_FALSE(view->stack().isStacked());
    EXPECT_EQ(view->stackStrip(), nullptr);

    // Back again: the store's model of the first worktree, and its remembered branch.
    view->setWorktree(rig.worktree());
    EXPECT_EQ(&view->localReview(), firstLocalReview);
    ASSERT_TRUE(ReviewViewRig::settle(*view));
    EXPECT_EQ(view->selectedBranch(), "feature");
}

// A commit keeps working on the model it started on when the screen moves to another worktree.
TEST(ReviewViewTests, CommitFinishesOnTheModelItStartedOn) {
    ReviewViewRig rig;
    rig.settings->set(ReviewModel::scopeKey(rig.path), "uncommitted");
    rig.write("feature.txt", "two\n");
    auto view = rig.view();
    auto first = view->sharedModel();
    auto other = rig.fixture.sandbox.makeRepository("other");

    auto committing = view->commitOutstanding(first);
    view->setWorktree(Worktree{"other", other.path, "main", other.path});
    first.reset();
    testing::await(std::move(committing));

    EXPECT_EQ(rig.gitIn({"status", "--porcelain"}), "");
    EXPECT_EQ(rig.gitIn({"log", "-1", "--format=%s"}), "Commit outstanding agent work\n");
    EXPECT_EQ(view->model().worktreePath(), other.path);
}

} // namespace
} // namespace corvanta
