// The pull-request tab's entry view over a real repository with a linked worktree and the gh stand-in.
// The models the view makes answer listings, the merge queue, the push rule, pushes and rebases from
// the test, counting each call; everything else runs through the real services.

#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Control/FeedbackPopover.h"
#include "PRFeature/Model/DetachedTask.h"
#include "PRFeature/Views/EmptyContentView.h"
#include "PRFeature/Views/PullRequestConversationPane.h"
#include "PRFeature/Views/PullRequestCreateForm.h"
#include "PRFeature/Views/PullRequestHeaderRow.h"
#include "PRFeature/Views/PullRequestListRow.h"
#include "PRFeature/Views/PullRequestListView.h"
#include "PRFeature/Views/PullRequestRowView.h"
#include "PRFeature/Views/PullRequestScopePicker.h"
#include "PRFeature/Views/PullRequestsView.h"
#include "PRFeatureTests/Model/PullRequestsTabRig.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <numeric>

namespace corvanta::testing {
namespace {

using Operations = PullRequestsModel::Operations;

// The fields are filled by position in the case tables, so their order matters: {2, 2, 1, 1} means
// two reloads, two listings, one merge-queue read and one push-rule read. Values left out at the
// end are zero, here push and rebase.
struct Counts {
    int reloads = 0; // reloads started
    int list = 0;
    int mergeQueue = 0;
    int policy = 0;
    int push = 0;
    int rebase = 0;
};

// Must outlive the tab made from it, because the models' operations keep a pointer to this rig.
// Tests therefore declare the rig before the Tab. Switches such as withFeedback are set before the
// Tab too, since its constructor takes the environment once.
struct ViewRig : PullRequestsTabRig {
    // Holds settings of its own, apart from the rig's defaults. Links opened by the views land in
    // these, which is where browserAddress looks, while the request counters and the cache counter
    // live in the rig's defaults.
    PullRequestViewsRig views;
    ObservableDefaults observed{*defaults};
    FileOpener files{*defaults, views.desktop()};
    Counts counts;
    std::vector<PullRequestSummary> listing;
    std::optional<GitHubClient::ListScope> lastScope;
    std::optional<PullRequestSummary> freshSummary; // what reading a pull request's summary answers
    bool realOperations = false;    // the models read GitHub through the gh stand-in, untouched
    int failingMergeQueueReads = 0; // how many reads of the merge queue fail from now on
    std::map<std::int64_t, std::vector<ReviewThread>> threads; // each pull request's review threads
    bool withFeedback = false; // the conversation pane carries the feedback control
    std::string second;        // another linked worktree, on "second"

    // Makes a real checkout on a new branch, so a test can move the tab to another worktree by its
    // path and the services find a repository there.
    ViewRig() {
        second = sandbox / "second-tree";
        sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "second", second});
    }
    // Unfinished work can hold a model after its view is gone, and the operations given to that
    // model point back here. Events are processed until the last one has expired, while the rig's
    // members still exist. With no models made, the wait ends at its first look.
    ~ViewRig() {
        processEventsUntil([&] {
            return std::all_of(models.begin(), models.end(),
                               [](const auto& model) { return model.expired(); });
        });
    }

    // Called without items, the tab knows of no worktree item for its branch, so an empty listing
    // shows the list. Given featureItem(), the same empty listing brings up the composer.
    PullRequestsView::Arguments arguments(std::vector<WorktreeItem> items = {}) {
        return {repository, std::move(items), gh.client(), service(), store,
                "feature",  worktree,         "main",      false};
    }

    PullRequestsView::Environment environment() {
        PullRequestsView::Environment made;
        made.defaults = &observed;
        made.model = tabEnvironment();
        made.row = views.environment();
        made.pane.row = views.environment();
        made.pane.conversation = {&observed, &views.log, &status, &files, &views.links};
        made.footer = {defaults.get(), &views.links, views.desktop(), {}};
        made.composer = {defaults.get(), {}};
        // Without these settings the pane is built with no feedback control, which is what the
        // tests that don't look at it get.
        if (withFeedback)
            made.pane.defaults = &observed;
        // The view calls this for its first model and again for each one that replaces it, so a
        // single rig counts across all the models of a tab. The switches are read at each call.
        made.makeModel = [this](const PullRequestsView::Arguments& a) {
            auto model = PullRequestsModel::make(a.repository, a.branch, a.worktreePath, a.defaultBranch,
                                                 a.items, a.github, a.service, a.store, tabEnvironment());
            // Noted before the early return below, so the destructor waits for models with real
            // operations as well.
            models.push_back(model);
            // Leaving here skips the counting operations and the reload counter alike, so in such
            // a test counts stays at zero and the runs of gh are what can be checked.
            if (realOperations)
                return model;
            // Each operation answers before it suspends, so the closures outlive every use of `this`.
            // Each answers a copy: QCoro moves from a named value handed to co_return, which would empty
            // the rig's own for the next call.
            model->modifyOperations([this](Operations& operations) {
                // Answers the same listing whatever the scope, and only notes which scope was
                // asked. A test that changes scope sets listing first if the new scope should hold
                // something else.
                operations.fetchList = [this](GitHubClient::ListScope scope,
                                              int) -> QCoro::Task<Operations::Summaries> {
                    ++counts.list;
                    lastScope = scope;
                    co_return Operations::Summaries(listing);
                };
                operations.fetchHasMergeQueue = [this]() -> QCoro::Task<bool> {
                    ++counts.mergeQueue;
                    // A failing read is counted as well. With failingMergeQueueReads at 1, the
                    // first read throws and brings the count to 0, and the second answers false.
                    if (failingMergeQueueReads > 0) {
                        --failingMergeQueueReads;
                        throw std::runtime_error("GitHub did not answer");
                    }
                    co_return false;
                };
                operations.fetchThreads =
                    [this](std::int64_t number) -> QCoro::Task<std::vector<ReviewThread>> {
                    // Looked up with find, since indexing the map would add an empty entry for
                    // each pull request that has no threads.
                    auto found = threads.find(number);
                    co_return found == threads.end() ? std::vector<ReviewThread>{} : found->second;
                };
                operations.fetchAcceptsDefaultPushes = [this]() -> QCoro::Task<bool> {
                    ++counts.policy;
                    co_return false;
                };
                operations.fetchSummary =
                    [this](std::int64_t) -> QCoro::Task<std::optional<PullRequestSummary>> {
                    co_return std::optional<PullRequestSummary>(freshSummary);
                };
                // Answers yes for any worktree, so the counted pushes do not depend on how the
                // rig's commits were signed.
                operations.checkTipSigned = [](Worktree) -> QCoro::Task<bool> { co_return true; };
                operations.performPush = [this](Worktree) -> QCoro::Task<PushDestination> {
                    ++counts.push;
                    co_return PushDestination{};
                };
                operations.performRebase = [this](Worktree) -> QCoro::Task<std::string> {
                    ++counts.rebase;
                    co_return std::string();
                };
            });
            // The signal comes when loading starts and when it ends, and only the start adds one.
            // The handler takes a bare pointer: a shared one, kept in a connection of the model
            // itself, would keep the model alive for good and the destructor would wait in vain.
            QObject::connect(model.get(), &PullRequestsModel::isLoadingChanged, model.get(),
                             [this, raw = model.get()] { counts.reloads += raw->isLoading() ? 1 : 0; });
            return model;
        };
        return made;
    }

    // Raises a request as the menu does. What counts is the step and not the value, so two calls
    // in a row are two requests even when no event is processed between them.
    void increment(const std::string& key) {
        defaults->set(key, UserDefaults::Value(defaults->integer(key) + 1));
    }

    // Weak on purpose: a model must be able to go away when its view and its tasks let go of it,
    // which is what the destructor waits for.
    std::vector<std::weak_ptr<PullRequestsModel>> models;
};

// The tab in a window of its own, shown and hidden as the utility pane does.
struct Tab {
    // Owns the view as its child, so the view goes with the window and is not deleted on its own.
    QWidget window;
    PullRequestsView* view;
    // Leaves the window unshown. A test can then look at the tab before its first load, or hide
    // the view first so that showing the window does not show the tab.
    Tab(ViewRig& rig, PullRequestsView::Arguments arguments) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new PullRequestsView(std::move(arguments), rig.environment(), &window);
        layout->addWidget(view);
        window.resize(480, 700);
    }
    // Shows the tab and waits for the load it starts.
    void showAndSettle();
};

// The model tells its views of a change on the next turn of the event loop: that is delivered first.
bool settled(const PullRequestsView& view) {
    QCoreApplication::sendPostedEvents(view.model().get(), QEvent::MetaCall);
    // Both are asked, because a model that has not begun its first load is not loading either and
    // would pass for settled.
    return view.model()->hasLoaded() && !view.model()->isLoading();
}

// A failed ASSERT returns from this function only, and the calling test goes on to its next line.
// It is a void method and not part of the constructor because ASSERT cannot be used in one.
void Tab::showAndSettle() {
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return settled(*view); }));
}

// Each case brings the tab to its starting point, copies the counts, takes one step and compares
// the differences. What the preparation loaded therefore does not enter the expected numbers.
TEST(PullRequestsView, IdentityTaskRunsAsTheTabIsShownAndItsWorktreeChanges) {
    enum class Step { firstShow, shownAnew, newIdentity };
    struct Case {
        const char* name;
        Step step;
        bool composer; // the worktree's item is listed and has no open pull request
        bool replacesModel;
        // What the step adds to the counts taken just before it. {1, 1} is one reload with one
        // listing, and no new question about the merge queue or the push rule.
        Counts added;
        bool keepsSelection;
        PullRequestScope scopeBefore = PullRequestScope::worktree;
    };
    const std::vector<Case> cases{
        {"first show: a new model, fully loaded", Step::firstShow, false, true, {1, 1, 1, 1, 0, 0}, false},
        {"shown anew with the composer up: nothing runs", Step::shownAnew, true, false, {}, false},
        {"shown anew on the list: reload keeping the selection", Step::shownAnew, false, false, {1, 1}, true},
        // The branch changes with the worktree: its handler reloads the new model once more.
        {"another worktree: a new model, fully loaded", Step::newIdentity, false, true, {2, 2, 1, 1}, false},
        // Leaving "mine" for the new model's own scope reloads it once more again.
        {"another worktree while mine was listed",
         Step::newIdentity,
         false,
         true,
         {3, 3, 1, 1},
         false,
         PullRequestScope::mine},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ViewRig rig;
        // Two are listed for the list cases because a single one would open at once and show its
        // conversation. The composer case lists none and hands over the worktree's item, which
        // together call for the form.
        rig.listing = test.composer ? std::vector<PullRequestSummary>{}
                                    : std::vector{listed(7), listed(8, "OPEN", "other")};
        Tab tab(rig,
                rig.arguments(test.composer ? std::vector{rig.featureItem()} : std::vector<WorktreeItem>{}));
        auto* view = tab.view;
        // Holding on to the model built with the view also keeps its address in use, so a later
        // model cannot be mistaken for it in the comparisons below.
        const auto seed = view->model();
        EXPECT_EQ(view->identity(), rig.repository.path + "#" + rig.worktree);
        EXPECT_TRUE(view->loadedIdentity().empty());
        EXPECT_EQ(rig.counts.list, 0); // building starts nothing

        if (test.step != Step::firstShow) {
            tab.showAndSettle();
            ASSERT_EQ(view->content(),
                      test.composer ? PullRequestsView::Content::composer : PullRequestsView::Content::list);
            // Something has to be selected beforehand, or a reload that keeps the selection would
            // look the same as one that drops it.
            if (!test.composer)
                view->model()->select(listed(8, "OPEN", "other"));
            if (test.scopeBefore != PullRequestScope::worktree) {
                view->scopePicker()->segment(test.scopeBefore)->click();
                ASSERT_TRUE(processEventsUntil([&] { return settled(*view); }));
            }
        }
        // Taken after the first load and the change of scope, both of which have settled by now.
        const auto before = rig.counts;
        const auto shownModel = view->model();
        switch (test.step) {
        case Step::firstShow:
            tab.window.show();
            break;
        case Step::shownAnew:
            // Only the view is hidden, inside a window that stays open, as when another utility
            // tab is chosen and then this one again.
            view->hide();
            view->show();
            break;
        case Step::newIdentity: {
            auto arguments = rig.arguments();
            // Branch and path change together in one call, which is why the expected counts hold
            // the new model's full load and also the reload for the branch.
            arguments.branch = "second";
            arguments.worktreePath = rig.second;
            view->setArguments(std::move(arguments));
            break;
        }
        }
        // A reload starts at once, or not at all.
        EXPECT_EQ(rig.counts.reloads - before.reloads, test.added.reloads);
        // The counts are compared for equality, so a listing too many makes the wait run out just
        // as a missing one does. With the composer up nothing is added, and the wait can end at
        // its first look.
        ASSERT_TRUE(processEventsUntil([&] {
            return settled(*view) && rig.counts.list == before.list + test.added.list &&
                   rig.counts.policy == before.policy + test.added.policy;
        }));
        EXPECT_EQ(view->model() != shownModel, test.replacesModel);
        // Even the first show replaces the model the view was built with, although the identity
        // has not changed.
        EXPECT_NE(view->model(), seed);
        EXPECT_EQ(rig.counts.mergeQueue, before.mergeQueue + test.added.mergeQueue);
        EXPECT_EQ(view->loadedIdentity(), view->identity());
        EXPECT_EQ(view->model()->selected().has_value(), test.keepsSelection);
        if (test.step == Step::newIdentity) {
            EXPECT_EQ(view->identity(), rig.repository.path + "#" + rig.second);
            // The new model starts in its own scope whatever the old one listed, and the picker
            // has to follow it. Otherwise it would still mark "mine" over a listing of the
            // worktree.
            EXPECT_EQ(view->model()->scope(), PullRequestScope::worktree);
            EXPECT_TRUE(view->scopePicker()->segment(PullRequestScope::worktree)->isChecked());
        }
    }
}

// The worktree's path wins when there is one, so a renamed branch in the same worktree keeps its
// identity and its model. With neither path nor branch the part after the # is empty.
TEST(PullRequestsView, IdentityNamesTheWorktreeElseTheBranch) {
    EXPECT_EQ(PullRequestsView::identity("/r", "/r/w", "b"), "/r#/r/w");
    EXPECT_EQ(PullRequestsView::identity("/r", std::nullopt, "b"), "/r#b");
    EXPECT_EQ(PullRequestsView::identity("/r", std::nullopt, std::nullopt), "/r#");
}

// The cases share one tab and run in order, each relying on pull request 7 being selected when it
// starts. The model has to be the same one from the first case to the last.
TEST(PullRequestsView, ChangeHandlersActOnTheCurrentModel) {
    ViewRig rig;
    rig.listing = {listed(7)};
    // Starts the counter above zero, as a menu used earlier would leave it. A tab that took the
    // value itself for a request would push as soon as it loaded, and the check for zero pushes
    // below would fail.
    rig.defaults->set(PullRequestsView::pushRequestKey,
                      UserDefaults::Value(5)); // before the tab: never acted on
    Tab tab(rig, rig.arguments({rig.featureItem()}));
    auto* view = tab.view;
    tab.showAndSettle();
    auto model = view->model();
    ASSERT_TRUE(model->selected()); // the branch's only pull request opens at once
    ASSERT_EQ(view->content(), PullRequestsView::Content::conversation);
    ASSERT_EQ(rig.counts.push, 0);

    // done is polled while events are processed, and check runs once after it. The closures refer
    // to the test's own variables, so the table cannot outlive this function.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool()> done;
        std::function<void()> check;
    };
    const std::vector<Case> cases{
        // Two are listed there: a single one would open at once.
        {"scope: the selection is dropped and the scope listed",
         [&] {
             rig.listing = {listed(7), listed(8, "OPEN", "other")};
             view->scopePicker()->segment(PullRequestScope::mine)->click();
         },
         [&] { return rig.lastScope == GitHubClient::ListScope::mine() && settled(*view); },
         [&] {
             EXPECT_EQ(model->scope(), PullRequestScope::mine);
             EXPECT_FALSE(model->selected());
             EXPECT_EQ(model->summaries().size(), 2u);
             // Puts the single listing back and returns to the worktree's scope, where 7 opens by
             // itself again. The cases that follow read model->selected() and need it there.
             rig.listing = {listed(7)};
             view->scopePicker()->segment(PullRequestScope::worktree)->click();
             ASSERT_TRUE(processEventsUntil([&] { return model->selected().has_value() && settled(*view); }));
         }},
        {"branch: a reload keeping the selection",
         [&] {
             // Only the branch differs. The worktree path stays, and with it the identity, so the
             // model is kept and merely reloads. That the reload begins within setArguments is
             // checked before any event is processed.
             auto arguments = rig.arguments({rig.featureItem()});
             arguments.branch = "renamed";
             view->setArguments(std::move(arguments));
             EXPECT_TRUE(model->isLoading());
         },
         [&] { return settled(*view); }, [&] { EXPECT_EQ(model->selected()->number, 7); }},
        {"items: handed over at once",
         [&] {
             // The change in hasUnread makes these items differ from the ones the model already
             // holds. These arguments are made afresh, so they also turn the branch from "renamed"
             // back to "feature".
             auto items = std::vector{rig.featureItem()};
             items.front().hasUnread = true;
             view->setArguments(rig.arguments(items));
             EXPECT_EQ(model->items(), items);
         },
         [] { return true; }, [] {}},
        {"cache generation: repainted from the store without GitHub",
         [&] {
             // Written to the store first and announced second, because the announcement is what
             // makes the tab read the store again.
             auto stored = *model->selected();
             stored.title = "Renamed elsewhere";
             rig.pullRequests().rememberSummary(rig.repository.path, stored);
             UtilityTabTarget::pullRequestCacheChanged(*rig.defaults);
         },
         [&] { return model->selected()->title == "Renamed elsewhere"; }, [] {}},
        {"push: every request starts one",
         [&] {
             // Both steps are made before any event is processed. The wait asks for exactly two
             // pushes, so requests merged into one would make it run out.
             rig.increment(PullRequestsView::pushRequestKey);
             rig.increment(PullRequestsView::pushRequestKey);
         },
         [&] { return rig.counts.push == 2 && !model->isBranchActionRunning(); }, [] {}},
        {"rebase: a request starts one", [&] { rig.increment(PullRequestsView::rebaseRequestKey); },
         [&] { return rig.counts.rebase == 1 && !model->isBranchActionRunning(); }, [] {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Taken before the change, so that the cache case can show that neither gh nor the listing
        // operation was used for the repaint.
        const auto runs = rig.ghRuns().size();
        const auto lists = rig.counts.list;
        test.change();
        ASSERT_TRUE(processEventsUntil(test.done));
        test.check();
        EXPECT_EQ(view->model(), model);
        // The case is picked by the start of its name, so a new name for it has to keep the word
        // "cache" in front for these two checks to run.
        if (std::string(test.name).starts_with("cache")) {
            EXPECT_EQ(rig.ghRuns().size(), runs);
            EXPECT_EQ(rig.counts.list, lists);
        }
    }
    // The totals over all cases: no other change pushed or rebased anything, and neither did the
    // counter's starting value of 5.
    EXPECT_EQ(rig.counts.push, 2);
    EXPECT_EQ(rig.counts.rebase, 1);
}

TEST(PullRequestsView, ScopePickerTitlesTheFirstSegmentByCheckout) {
    for (bool mainCheckout : {true, false}) {
        SCOPED_TRACE(mainCheckout ? "main checkout" : "linked worktree");
        ViewRig rig;
        auto arguments = rig.arguments();
        arguments.isMainCheckout = mainCheckout;
        Tab tab(rig, std::move(arguments));
        auto* picker = tab.view->scopePicker();
        QStringList titles;
        // Goes through the picker's own order of scopes, so the comparison below covers the order
        // of the segments as well as their titles.
        for (auto scope : PullRequestScopePicker::scopes)
            titles << picker->segment(scope)->text();
        EXPECT_EQ(titles, (QStringList{mainCheckout ? "Branch" : "Worktree", "Mine", "Open"}));
        EXPECT_EQ(picker->accessibleName(), "Scope");
        EXPECT_EQ(picker->toolTip().toStdString(), PullRequestScopePicker::help);
        EXPECT_TRUE(picker->segment(PullRequestScope::worktree)->isChecked());
        picker->segment(PullRequestScope::open)->click();
        // The model takes the new scope within the click itself, even in a tab whose window was
        // never shown.
        EXPECT_EQ(tab.view->model()->scope(), PullRequestScope::open);
    }
}

// One failing link is opened directly. With none there is nothing to single out, and with two no
// reason to prefer either, so both lead to the checks page of the pull request.
TEST(PullRequestsView, ChecksOpenTheOneFailingLinkElseTheChecksPage) {
    struct Case {
        const char* name;
        std::vector<std::string> links;
        std::string opened;
    };
    const std::string page = "https://github.com/acme/widgets/pull/7";
    const std::vector<Case> cases{
        {"none", {}, page + "/checks"},
        {"one",
         {"https://github.com/acme/widgets/actions/runs/1/job/2"},
         "https://github.com/acme/widgets/actions/runs/1/job/2"},
        {"two",
         {"https://github.com/acme/widgets/actions/runs/1", "https://github.com/acme/widgets/actions/runs/3"},
         page + "/checks"},
    };
    ViewRig rig;
    Tab tab(rig, rig.arguments());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto summary = listed(7);
        summary.failingCheckLinks = test.links;
        EXPECT_EQ(PullRequestsView::checksLink(summary), test.opened);
        // Opening is a task, so it is waited for before the address is read. The pane's inputs can
        // be asked for without showing the tab.
        auto opening = tab.view->paneInputs(summary).onOpenChecks();
        ASSERT_TRUE(processEventsUntil([&] { return opening.isReady(); }));
        // The address stays from one case to the next. The case that opens a single link stands
        // between the two that open the checks page, so an action that did nothing would leave a
        // wrong address behind.
        EXPECT_EQ(rig.views.browserAddress(), test.opened);
    }
}

// The inputs are made while the first model is current and used after it was replaced. They must
// look the model up when they run, since a pane may still hold the older ones.
TEST(PullRequestsView, PaneActionsReachTheModelCurrentWhenTheyRun) {
    ViewRig rig;
    rig.listing = {listed(7), listed(8, "OPEN", "other")};
    Tab tab(rig, rig.arguments());
    auto* view = tab.view;
    tab.showAndSettle();
    auto first = view->model();
    auto inputs = view->paneInputs(listed(7));

    auto arguments = rig.arguments();
    // Another path alone is enough for a new model, because the identity names the worktree and
    // not the branch.
    arguments.worktreePath = rig.second;
    view->setArguments(std::move(arguments));
    ASSERT_TRUE(processEventsUntil([&] { return view->model() != first && settled(*view); }));
    auto current = view->model();
    // Both models get a selection, so going back shows which of them it reached: the current one
    // loses its selection and the first keeps its own.
    current->select(listed(8, "OPEN", "other"));
    first->select(listed(7));

    inputs.onBack();
    EXPECT_FALSE(current->selected());
    EXPECT_TRUE(first->selected()); // the replaced model is left as it was
    // No local review is stored: toggling a finding changes nothing.
    const auto generation = rig.cacheGeneration();
    // The generation goes up when the store's contents change, so an equal number before and after
    // means that nothing was announced to the views.
    inputs.onToggleLocalResolved("local-1");
    EXPECT_EQ(rig.cacheGeneration(), generation);
}

TEST(PullRequestsView, ContentFollowsSelectionEditingAndTheComposer) {
    using Content = PullRequestsView::Content;
    ViewRig rig;
    {
        // The only pull request opens at once; editing it replaces the conversation; back is the list.
        rig.listing = {listed(7)};
        Tab tab(rig, rig.arguments());
        auto* view = tab.view;
        tab.showAndSettle();
        auto model = view->model();
        ASSERT_TRUE(processEventsUntil([&] { return view->content() == Content::conversation; }));
        ASSERT_NE(view->conversationPane(), nullptr);
        model->beginEditing();
        ASSERT_TRUE(processEventsUntil([&] { return view->content() == Content::editor; }));
        // The editor and the form for a new pull request are reached through the same accessor, so
        // content() is what tells them apart.
        EXPECT_NE(view->composer(), nullptr);
        model->cancelEditing();
        ASSERT_TRUE(processEventsUntil([&] { return view->content() == Content::conversation; }));
        // No worktree item was handed over here, so nothing calls for the composer and the list is
        // what lies behind the conversation.
        view->paneInputs(*model->selected()).onBack();
        ASSERT_TRUE(processEventsUntil([&] { return view->content() == Content::list; }));
        EXPECT_NE(view->listView(), nullptr);
    }
    {
        // The branch's only pull request is closed: it opens first, and the composer waits behind it.
        rig.listing = {listed(9, "CLOSED")};
        Tab tab(rig, rig.arguments({rig.featureItem()}));
        auto* view = tab.view;
        tab.showAndSettle();
        auto model = view->model();
        ASSERT_TRUE(processEventsUntil([&] { return view->content() == Content::conversation; }));
        EXPECT_TRUE(model->needsCreateForm());
        view->paneInputs(*model->selected()).onBack();
        ASSERT_TRUE(processEventsUntil([&] { return view->content() == Content::composer; }));
        EXPECT_NE(view->composer(), nullptr);
        // Every open pull request is listed in another scope, and nothing is composed there.
        rig.listing = {listed(9, "CLOSED"), listed(10, "OPEN", "other")};
        view->scopePicker()->segment(PullRequestScope::open)->click();
        ASSERT_TRUE(
            processEventsUntil([&] { return view->content() == Content::conversation && settled(*view); }));
        // Both pull requests are in the answer, but 9 is closed. That leaves 10 as the only open
        // one, and it opens at once as a single pull request does.
        EXPECT_EQ(model->selected()->number, 10);
    }
}

// gh's "pr list" rows of every open pull request, numbered from 1.
std::string openListing(int count) {
    // The comma goes in front of each row but the first, so two rows are joined by one comma and a
    // count of zero gives "[]". The number is written bare for "number" and inside the quotes for
    // the branch, title and address.
    std::string rows;
    for (int number = 1; number <= count; ++number) {
        auto n = std::to_string(number);
        rows += std::string(rows.empty() ? "" : ",") +
                R"({"author":{"login":"octocat"},"baseRefName":"main",)" +
                R"("body":"","headRefName":"topic-)" + n +
                R"(","headRefOid":"0123","isDraft":false,"labels":[],)" + R"("number":)" + n +
                R"(,"state":"OPEN","title":"Change )" + n +
                R"(","url":"https://github.com/acme/widgets/pull/)" + n + R"("})";
    }
    return "[" + rows + "]";
}

TEST(PullRequestsView, EveryOpenPullRequestOfALongListingIsReachedThroughThePager) {
    ViewRig rig;
    rig.realOperations = true;
    rig.gh.answer(
        GitHubClient::listArguments(GitHubClient::ListScope::open(), PullRequestsModel::listingLimit),
        openListing(60));
    Tab tab(rig, rig.arguments());
    auto* view = tab.view;
    tab.showAndSettle();
    view->scopePicker()->segment(PullRequestScope::open)->click();
    ASSERT_TRUE(
        processEventsUntil([&] { return settled(*view) && view->model()->summaries().size() == 60; }));
    ASSERT_EQ(view->content(), PullRequestsView::Content::list);
    auto* list = view->listView();
    ASSERT_TRUE(list->pagerView()->isVisibleTo(list));

    std::vector<std::int64_t> reached;
    QStringList ranges;
    while (true) {
        for (auto* row : list->rows())
            reached.push_back(row->summary().number);
        ranges << list->rangeLabel()->text();
        // The second condition stops the loop at the sixth range, so a pager whose next button
        // never goes dark fails the comparison below instead of running on.
        if (!list->nextButton()->isEnabled() || ranges.size() > 5)
            break;
        // The rows are numbered in order, so the page after one that ends in 25 begins with 26.
        // Waiting for that row keeps the old page from being read twice.
        const auto next = reached.back() + 1;
        QTest::mouseClick(list->nextButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] {
            return settled(*view) && !list->rows().empty() && list->rows().front()->summary().number == next;
        }));
    }
    std::vector<std::int64_t> every(60);
    std::iota(every.begin(), every.end(), 1);
    EXPECT_EQ(reached, every);
    EXPECT_EQ(ranges, (QStringList{"1–25 of 60", "26–50 of 60", "51–60 of 60"}));
    // Turning pages and loading left the same list widget in place, so the pointer used through
    // the loop was good to the end.
    EXPECT_EQ(view->listView(), list);
}

// gh answers a listing of 100 with the newest 100 of the repository's 130 open pull requests: the list
// pages through those and says plainly that only they are listed, with GitHub's list for the rest.
TEST(PullRequestsView, AListingCutAtItsLimitSaysSoAndLeadsToTheRest) {
    ViewRig rig;
    rig.realOperations = true;
    rig.gh.answer(
        GitHubClient::listArguments(GitHubClient::ListScope::open(), PullRequestsModel::listingLimit),
        openListing(PullRequestsModel::listingLimit));
    Tab tab(rig, rig.arguments());
    auto* view = tab.view;
    tab.showAndSettle();
    view->scopePicker()->segment(PullRequestScope::open)->click();
    ASSERT_TRUE(
        processEventsUntil([&] { return settled(*view) && view->model()->summaries().size() == 100; }));
    // The listing came back as long as its limit, which is the sign that there may be more than
    // was listed.
    ASSERT_TRUE(view->model()->hasMore());
    auto* list = view->listView();
    QStringList ranges;
    // Only the range is read on each page, and it is read straight after the click. 100 rows at 25
    // a page give the four ranges expected below.
    while (true) {
        ranges << list->rangeLabel()->text();
        if (!list->nextButton()->isEnabled() || ranges.size() > 5)
            break;
        QTest::mouseClick(list->nextButton(), Qt::LeftButton);
    }
    EXPECT_EQ(ranges, (QStringList{"1–25 of the newest 100", "26–50 of the newest 100",
                                   "51–75 of the newest 100", "76–100 of the newest 100"}));
    ASSERT_FALSE(list->rows().empty());
    // The loop stops on the last page, so its last row is the last one that was listed.
    EXPECT_EQ(list->rows().back()->summary().number, 100);
    ASSERT_TRUE(list->limitLabel()->isVisibleTo(view));
    EXPECT_EQ(list->limitLabel()->text(), "Only the newest 100 are listed.");
    ASSERT_TRUE(list->allButton()->isVisibleTo(view));
    const auto picture = snapshot(tab.window, QStringLiteral("pr-list-cut-at-its-limit"));
    expectDrawn(picture, tab.window, {list->rangeLabel(), list->limitLabel(), list->allButton()},
                "pr-list-cut-at-its-limit");
    QTest::mouseClick(list->allButton(), Qt::LeftButton);
    EXPECT_EQ(rig.views.browserAddress(), "https://github.com/acme/widgets/pulls");

    // A listing that ends short of the limit is whole: nothing is said.
    EXPECT_EQ(PullRequestListView::pager(60, 2, false).isCut, false);
    // Pages are counted from zero: page 2 of 60 begins at 2 * 25 + 1 = 51 and is cut short at 60.
    EXPECT_EQ(PullRequestListView::pager(60, 2, false).range, "51–60 of 60");
}

// The list rows' menus copy that pull request's unresolved comments and open its failing checks.
TEST(PullRequestsView, AListRowsMenuEntriesActOnItsPullRequest) {
    // Two pull requests are listed, so the tab stays on the list with its rows. The second is the
    // one acted on, which shows that a row uses its own summary and not simply the first.
    ViewRig rig;
    auto seven = listed(7);
    seven.failingCheckLinks = {"https://github.com/acme/widgets/actions/runs/1/job/2"};
    rig.listing = {listed(5, "OPEN", "other"), seven};
    // The other row's pull request has unresolved threads of its own: a copy of those is told apart.
    rig.threads[7] = {ReviewThread::make("open", "src/a.c", 3, false, {}),
                      ReviewThread::make("done", "src/b.c", 9, true, {})};
    rig.threads[5] = {ReviewThread::make("elsewhere", "src/c.c", 1, false, {})};
    Tab tab(rig, rig.arguments());
    tab.showAndSettle();
    tab.view->scopePicker()->segment(PullRequestScope::open)->click();
    ASSERT_TRUE(processEventsUntil([&] {
        return settled(*tab.view) && tab.view->listView() && tab.view->listView()->rows().size() == 2;
    }));
    auto* row = tab.view->listView()->rows()[1];
    ASSERT_EQ(row->summary().number, 7);
    // A row makes its header only after it was put in the list, so the header is waited for before
    // its menu is asked for.
    ASSERT_TRUE(processEventsUntil([&] { return row->headerRow() != nullptr; }));
    auto* rowView = row->headerRow()->findChild<PullRequestRowView*>();
    ASSERT_NE(rowView, nullptr);
    auto menu = rowView->contextMenu();
    auto entry = [&](const QString& text) {
        for (auto* action : menu->actions())
            if (action->text() == text)
                return action;
        // The cast gives both returns the same type, which the lambda needs to have its return
        // type worked out. The null is caught by the ASSERT below.
        return static_cast<QAction*>(nullptr);
    };
    auto* copy = entry(QStringLiteral("Copy Unresolved Comments"));
    auto* checks = entry(QStringLiteral("Open Failing Checks"));
    ASSERT_TRUE(copy && checks);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(checks->isEnabled());

    // Sets a known text first, so that the digest found afterwards can only have come from this
    // copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    copy->trigger();
    // Only the open thread goes into the expected digest. A copy that took in the resolved one, or
    // the thread of pull request 5, would not match it.
    const auto digest = QString::fromStdString(ReviewThread::digest({rig.threads[7].front()}));
    ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::clipboard()->text() == digest; }))
        << QGuiApplication::clipboard()->text().toStdString();
    checks->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return rig.views.browserAddress().has_value(); }));
    // This pull request has a single failing check, so its own link is opened and not the checks
    // page.
    EXPECT_EQ(rig.views.browserAddress(), seven.failingCheckLinks.front());
}

// The first load fails while a push waits for it: the failure and the refusal are told in the errors,
// nothing is pushed, and the tab loads again when shown, after which a push runs.
TEST(PullRequestsView, AFailedFirstLoadAnswersTheWaitingRequestsAndLoadsAgainWhenShown) {
    ViewRig rig;
    rig.listing = {listed(7)};
    rig.failingMergeQueueReads = 1;
    Tab tab(rig, rig.arguments({rig.featureItem()}));
    auto* view = tab.view;
    // An explicit hide lasts when the window is shown, so the tab gets no show of its own and the
    // push request is what starts the load.
    view->hide(); // built hidden, as while another utility tab is chosen
    tab.window.show();

    rig.increment(PullRequestsView::pushRequestKey);
    // Looks for a part of the message, so a test need not repeat all of its words.
    auto said = [&](const std::string& words) {
        for (const auto& entry : rig.errors.entries())
            if (entry.message.find(words) != std::string::npos)
                return true;
        return false;
    };
    // The text after << is put together only when the wait has failed, and then lists what was
    // written instead.
    ASSERT_TRUE(processEventsUntil([&] { return said("Push was not run"); })) << [&] {
        std::string written;
        for (const auto& entry : rig.errors.entries())
            written += entry.message + "\n";
        return written;
    }();
    EXPECT_TRUE(said("could not be read: GitHub did not answer"));
    EXPECT_EQ(rig.counts.push, 0);
    // A failed load must not mark the identity as loaded, for then showing the tab would find
    // nothing to do and the tab would stay without data.
    EXPECT_TRUE(view->loadedIdentity().empty());
    EXPECT_FALSE(view->model()->isLoading());

    // The failed load may have listed already, so the wait below asks for a listing beyond this
    // number and not merely for one.
    const auto lists = rig.counts.list;
    view->show();
    ASSERT_TRUE(processEventsUntil([&] {
        return settled(*view) && view->loadedIdentity() == view->identity() && rig.counts.list > lists &&
               rig.counts.policy > 0;
    }));
    rig.increment(PullRequestsView::pushRequestKey);
    // Exactly one push in all: the request that was refused earlier is not made up for once the
    // tab has loaded.
    ASSERT_TRUE(
        processEventsUntil([&] { return rig.counts.push == 1 && !view->model()->isBranchActionRunning(); }));
}

// A repository whose origin nobody recorded: GitHub is asked nothing, and the empty tab says why at once,
// as do the messages, once however often the tab lists again.
TEST(PullRequestsView, AnUnrecordedRepositorysEmptyTabSaysWhyAtOnce) {
    ViewRig rig;
    // Removed before the tab is made, so that its very first load already finds no origin on
    // record.
    RepositoryMirror::remove(MirrorSettings{}, rig.repository.path);
    // The counting operations would answer the listing without asking where the repository comes
    // from, so the real ones are needed to get the refusal.
    rig.realOperations = true;
    Tab tab(rig, rig.arguments());
    tab.showAndSettle();
    ASSERT_EQ(tab.view->content(), PullRequestsView::Content::list);
    auto* list = tab.view->listView();
    ASSERT_NE(list, nullptr);
    auto* empty = list->emptyNotice();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisibleTo(&tab.window));
    EXPECT_EQ(empty->title(), "No pull requests");
    const std::string why = "This repository has no recorded GitHub origin: " + rig.repository.path +
                            ". Corvanta asks GitHub nothing for it until you record where it comes from "
                            "(\"Record origin\u2026\" in the menu of the repository's header in the sidebar; "
                            "for a directory of your own, in the menu of its row).";
    // The reason is the same text in both places and only the words before it differ: the tab says
    // that the listing failed, and the message names the repository.
    EXPECT_EQ(empty->detailLabel()->text().toStdString(), "They could not be listed: " + why);
    EXPECT_TRUE(empty->detailLabel()->isVisibleTo(&tab.window));
    EXPECT_EQ(rig.messages(),
              (std::vector<std::string>{"Pull requests for " + rig.repository.name + ": " + why}))
        << "said on the first failure, not held";
    EXPECT_TRUE(rig.ghRuns().empty());
    auto picture = snapshot(tab.window, QStringLiteral("pull-requests-unrecorded-origin"));
    expectDrawn(picture, tab.window, {empty, empty->detailLabel()}, "pull-requests-unrecorded-origin");

    // Runs the event loop until the reload is done. It meets the same failure a second time, which
    // the tab shows again and the messages leave out.
    QCoro::waitFor(tab.view->model()->reload(true, false));
    EXPECT_TRUE(processEventsUntil([&] {
        return settled(*tab.view) && empty->detailLabel()->isVisibleTo(&tab.window);
    })) << "said again by the tab";
    EXPECT_EQ(rig.messages().size(), 1u) << "said once in the messages";
}

// The conversation reads of pull request 7 that reached gh.
std::size_t conversationReads(const ViewRig& rig) {
    // A run adds at most one however many of its words match, because any_of gives a yes or no
    // that is added as 1 or 0.
    std::size_t count = 0;
    for (const auto& run : rig.ghRuns())
        count += std::any_of(run.begin(), run.end(), [](const std::string& word) {
            return word.find("pulls/7/reviews") != std::string::npos;
        });
    return count;
}

FeedbackPopover* openPopover() {
    // The application's list of windows holds hidden ones too, so a popover counts only while it
    // can be seen. The first such one is returned and stays its owner's, with null when there is
    // none.
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* popover = qobject_cast<FeedbackPopover*>(widget); popover && popover->isVisible())
            return popover;
    return nullptr;
}

// Widgets are compared by pointer here, because a pane built anew with the same contents would
// still lose the scroll position and close the popover under the user's hand.
TEST(PullRequestsView, FreshDataOfTheShownPullRequestKeepsTheConversationsPlaceAndItsPopover) {
    struct Case {
        const char* name;
        std::function<void(ViewRig&, PullRequestsModel&)> refresh;
    };
    const std::vector<Case> cases{
        {"its summary read again",
         [](ViewRig& rig, PullRequestsModel& model) {
             auto fresh = *model.selected();
             fresh.title = "Read again";
             rig.freshSummary = fresh;
             // The task runs on after this returns and uses the model by reference, which holds
             // because the test keeps the model and waits for the result.
             startDetached([&model] { return model.refreshSummary(7); });
         }},
        {"its checks pending after a push",
         [](ViewRig&, PullRequestsModel& model) { model.markChecksPending({"feature"}); }},
        {"the store repainted",
         [](ViewRig& rig, PullRequestsModel& model) {
             auto stored = *model.selected();
             stored.title = "Renamed elsewhere";
             rig.pullRequests().rememberSummary(rig.repository.path, stored);
             UtilityTabTarget::pullRequestCacheChanged(*rig.defaults);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ViewRig rig;
        rig.withFeedback = true;
        auto only = listed(7);
        std::string body;
        // Makes the conversation much taller than the window, so that there is a place in it to
        // lose.
        for (int line = 1; line <= 120; ++line)
            body += "Line " + std::to_string(line) + " of a long description\n\n";
        only.body = body;
        rig.listing = {only};
        Tab tab(rig, rig.arguments());
        auto* view = tab.view;
        tab.showAndSettle();
        auto model = view->model();
        ASSERT_TRUE(
            processEventsUntil([&] { return view->content() == PullRequestsView::Content::conversation; }));
        auto* pane = view->conversationPane();
        auto* conversation = pane->conversationView();
        auto* bar = conversation->scrollArea()->verticalScrollBar();
        ASSERT_TRUE(processEventsUntil([&] { return !conversation->isLoading() && bar->maximum() > 400; }));
        // With a maximum above 400 this place lies beyond 300 and short of the end. With a maximum
        // of 900 it is 800, so a jump to the top or to the bottom would both show.
        bar->setValue(bar->maximum() - 100);
        const int place = bar->value();
        ASSERT_NE(pane->feedbackControl(), nullptr);
        pane->feedbackControl()->setPresented(true);
        ASSERT_TRUE(processEventsUntil([] { return openPopover() != nullptr; }));
        auto* popover = openPopover();
        // Counted before the refresh, so that a later read can be told from the ones that first
        // filled the conversation.
        const auto reads = conversationReads(rig);
        const auto before = *model->selected();

        test.refresh(rig, *model);

        // Done once the header shows what changed, and any read of the conversation has answered.
        ASSERT_TRUE(processEventsUntil([&] {
            // Taken from the header's own inputs and not from the model, so the wait ends when the
            // change has reached the screen. It must also differ from the old summary, or the wait
            // would be over before anything happened.
            const auto& shown = view->conversationPane()->headerRow()->rowView()->inputs().summary;
            return settled(*view) && shown == *model->selected() && shown != before &&
                   !conversation->isLoading();
        })) << model->selected()->title;
        EXPECT_EQ(view->conversationPane(), pane);
        EXPECT_EQ(pane->conversationView(), conversation);
        // The same number as before, although the rows were read again: neither the header nor the
        // new data may move the scroll bar.
        EXPECT_EQ(bar->value(), place);
        EXPECT_EQ(openPopover(), popover);
        EXPECT_TRUE(pane->feedbackControl()->isPresented());
        // The conversation's own watch of the store's counter reads it again, into the same rows.
        EXPECT_GT(conversationReads(rig), reads);
        // As the user sees it: the header with what changed, over the conversation where it was.
        const auto name = "pr-conversation-fresh-" + std::to_string(&test - cases.data() + 1);
        auto picture = snapshot(tab.window, QString::fromStdString(name));
        expectDrawn(picture, tab.window, {pane->headerRow(), conversation->scrollArea()->viewport()}, name);
        // Closed before the next case, whose openPopover searches all windows of the application
        // and would otherwise be able to find this one.
        pane->feedbackControl()->setPresented(false);
    }
}

} // namespace
} // namespace corvanta::testing
