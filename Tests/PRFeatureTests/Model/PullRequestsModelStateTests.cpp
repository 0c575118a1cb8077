/*
 * Checks the tab model's observable state: which assignments raise signals, how the changes of one
 * turn are joined, and how the state is tied to the store through drafts, cached listings and the
 * merge queue. A member's own signal is raised at once, whereas changed() arrives later through
 * the event loop, so the tests call settle() before they expect it. The signal counter is attached
 * after a model's set-up, so that only the steps under test are counted. Tests of the cached data
 * write records to the store and then check what the model shows from them.
 */
#include "PRFeatureTests/Support/PullRequestsRig.h"

#include <functional>

namespace corvanta::testing {
namespace {

PullRequestSummary summary(std::int64_t number, std::string state = "OPEN") {
    PullRequestSummary made;
    made.number = number;
    made.title = "Change " + std::to_string(number);
    // The number also goes into the title and the address, so summaries with different numbers
    // differ in several fields.
    made.url = "https://github.com/acme/widgets/pull/" + std::to_string(number);
    made.headBranch = "feature";
    made.baseBranch = "main";
    made.state = std::move(state);
    return made;
}

WorktreeItem item(const std::string& path, const std::string& branch) {
    WorktreeItem made;
    // Worktree takes the branch before the path, the reverse of this helper's parameters. Both are
    // strings here, so mixing them up would compile.
    made.worktree = Worktree{"widgets", "/repositories/widgets", branch, path};
    return made;
}

// Lets queued calls run, so that the coalesced `changed()` of the last changes has been delivered.
void settle() {
    // Several turns, because a queued call may queue another one that a single turn might leave
    // waiting.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

using Assignment = std::function<void(PullRequestsModel&)>;

// One observable member: an assignment of the value it holds in a new model, and one of another value.
struct Observation {
    // The signal's name without its ending: "page" is looked up as "pageChanged", so a wrong
    // spelling here fails the count.
    const char* member;
    // Has to repeat the value a new model starts with; when a default changes, this assignment
    // changes with it.
    Assignment same;
    Assignment other;
};

const std::vector<Observation>& observations() {
    using M = PullRequestsModel;
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. Not every start value is empty: scope begins as worktree and currentBranch as
    // "feature", the branch of the rig's model.
    static const std::vector<Observation> cases{
        {"scope", [](M& m) { m.setScope(PullRequestScope::worktree); },
         [](M& m) { m.setScope(PullRequestScope::open); }},
        {"summaries", [](M& m) { m.setSummaries({}); }, [](M& m) { m.setSummaries({summary(1)}); }},
        {"isLoading", [](M& m) { m.setIsLoading(false); }, [](M& m) { m.setIsLoading(true); }},
        {"hasLoaded", [](M& m) { m.setHasLoaded(false); }, [](M& m) { m.setHasLoaded(true); }},
        {"fetchedLimit", [](M& m) { m.setFetchedLimit(0); }, [](M& m) { m.setFetchedLimit(10); }},
        {"page", [](M& m) { m.setPage(0); }, [](M& m) { m.setPage(1); }},
        {"hasMergeQueue", [](M& m) { m.setHasMergeQueue(false); }, [](M& m) { m.setHasMergeQueue(true); }},
        {"acceptsDefaultPushes", [](M& m) { m.setAcceptsDefaultPushes(false); },
         [](M& m) { m.setAcceptsDefaultPushes(true); }},
        {"selected", [](M& m) { m.setSelected(std::nullopt); }, [](M& m) { m.setSelected(summary(3)); }},
        {"selectedLabels", [](M& m) { m.setSelectedLabels({}); }, [](M& m) { m.setSelectedLabels({"bug"}); }},
        {"availableLabels", [](M& m) { m.setAvailableLabels({}); },
         [](M& m) {
             m.setAvailableLabels({"bug", "docs"});
         }},
        {"conversationRefreshes", [](M& m) { m.setConversationRefreshes(0); },
         [](M& m) { m.setConversationRefreshes(2); }},
        {"botAsks", [](M& m) { m.setBotAsks(0); }, [](M& m) { m.setBotAsks(1); }},
        {"prTitle", [](M& m) { m.setPrTitle(""); }, [](M& m) { m.setPrTitle("Add widgets"); }},
        {"prBody", [](M& m) { m.setPrBody(""); }, [](M& m) { m.setPrBody("Because."); }},
        {"prTemplate", [](M& m) { m.setPrTemplate(""); }, [](M& m) { m.setPrTemplate("## Summary"); }},
        {"prLabels", [](M& m) { m.setPrLabels({}); }, [](M& m) { m.setPrLabels({"bug"}); }},
        {"prIsDraft", [](M& m) { m.setPrIsDraft(false); }, [](M& m) { m.setPrIsDraft(true); }},
        {"hasTemplate", [](M& m) { m.setHasTemplate(false); }, [](M& m) { m.setHasTemplate(true); }},
        {"originalTemplate", [](M& m) { m.setOriginalTemplate(""); },
         [](M& m) { m.setOriginalTemplate("## Summary"); }},
        {"loadingDraft", [](M& m) { m.setLoadingDraft(false); }, [](M& m) { m.setLoadingDraft(true); }},
        {"isOpening", [](M& m) { m.setIsOpening(false); }, [](M& m) { m.setIsOpening(true); }},
        {"editingNumber", [](M& m) { m.setEditingNumber(std::nullopt); },
         [](M& m) { m.setEditingNumber(12); }},
        {"editingSplitsTemplate", [](M& m) { m.setEditingSplitsTemplate(false); },
         [](M& m) { m.setEditingSplitsTemplate(true); }},
        {"currentBranch", [](M& m) { m.setCurrentBranch("feature"); },
         [](M& m) { m.setCurrentBranch(std::nullopt); }},
        {"rebaseNeed", [](M& m) { m.setRebaseNeed(M::RebaseNeed::nothing); },
         [](M& m) { m.setRebaseNeed(M::RebaseNeed::rebaseAndSign); }},
        {"commitsAboveBase", [](M& m) { m.setCommitsAboveBase(0); }, [](M& m) { m.setCommitsAboveBase(4); }},
        {"tipSignature", [](M& m) { m.setTipSignature(M::TipSignature::unread); },
         [](M& m) { m.setTipSignature(M::TipSignature::signed_); }},
        {"pushedTip", [](M& m) { m.setPushedTip(std::nullopt); },
         [](M& m) {
             m.setPushedTip(M::PushedTip{"feature", "abc"});
         }},
        {"isBranchActionRunning", [](M& m) { m.setIsBranchActionRunning(false); },
         [](M& m) { m.setIsBranchActionRunning(true); }},
        {"status", [](M& m) { m.setStatus(std::nullopt); }, [](M& m) { m.setStatus("Rebased on main"); }},
    };
    return cases;
}

TEST(PullRequestsModelState, AnEqualAssignmentSignalsNothingAndAChangeSignalsItsMemberAndChangedOnce) {
    PullRequestsRig rig;
    for (const auto& observation : observations()) {
        SCOPED_TRACE(observation.member);
        // A new model for every member, so that each starts from its defaults and no changed() of
        // an earlier one is still on its way.
        auto model = rig.model();
        SignalCounter spy(model.get());

        observation.same(*model);
        // Waiting matters even when nothing is expected, since a changed() raised by mistake would
        // show up only now.
        settle();
        EXPECT_EQ(spy.counts(), (std::map<std::string, int>{}));

        observation.other(*model);
        // Compared before the wait: the whole map has to match, so this also proves that changed()
        // is not raised together with the member's signal.
        EXPECT_EQ(spy.counts(),
                  (std::map<std::string, int>{{std::string(observation.member) + "Changed", 1}}));
        settle();
        EXPECT_EQ(spy.counts(), (std::map<std::string, int>{{std::string(observation.member) + "Changed", 1},
                                                            {"changed", 1}}));

        // The same value again is silent.
        spy.clear();
        observation.other(*model);
        settle();
        EXPECT_EQ(spy.counts(), (std::map<std::string, int>{}));
    }
}

TEST(PullRequestsModelState, FinishedStackingAndTheOperationsSignalEveryAssignment) {
    PullRequestsRig rig;
    using M = PullRequestsModel;
    // These members are not compared with their old value, so handing back what was just read
    // counts as an assignment. Both functions of a row are run, which makes two signals of the
    // member.
    const std::vector<Observation> always{
        {"finished", [](M& m) { m.setFinished(std::nullopt); }, [](M& m) { m.setFinished(m.finished()); }},
        {"stacking", [](M& m) { m.setStacking(m.stacking()); }, [](M& m) { m.setStacking(m.stacking()); }},
        {"operations", [](M& m) { m.setOperations(m.operations()); },
         [](M& m) { m.modifyOperations([](M::Operations&) {}); }},
    };
    for (const auto& observation : always) {
        SCOPED_TRACE(observation.member);
        auto model = rig.model();
        SignalCounter spy(model.get());
        observation.same(*model);
        observation.other(*model);
        // One wait after both assignments, so their two signals share a single changed().
        settle();
        EXPECT_EQ(spy.counts(), (std::map<std::string, int>{{std::string(observation.member) + "Changed", 2},
                                                            {"changed", 1}}));
    }
}

TEST(PullRequestsModelState, ChangesInPlaceSignalWithoutComparing) {
    PullRequestsRig rig;
    using M = PullRequestsModel;
    // The second function is left empty because the loop runs only the first; calling an empty
    // std::function would throw.
    const std::vector<Observation> inPlace{
        {"selected", [](M& m) { m.modifySelected([](auto&) {}); }, {}},
        {"summaries", [](M& m) { m.modifySummaries([](auto&) {}); }, {}},
        {"stacking", [](M& m) { m.modifyStacking([](StackWork& work) { ++work.stackGeneration; }); }, {}},
        {"conversationRefreshes", [](M& m) { m.raiseConversationRefreshes(); }, {}},
        {"botAsks", [](M& m) { m.raiseBotAsks(); }, {}},
    };
    for (const auto& observation : inPlace) {
        SCOPED_TRACE(observation.member);
        auto model = rig.model();
        SignalCounter spy(model.get());
        // An edit through a function signals even if the function does nothing, as the empty ones
        // here show. Callers should therefore edit in place only when they have something to
        // change.
        observation.same(*model);
        EXPECT_EQ(spy.counts(),
                  (std::map<std::string, int>{{std::string(observation.member) + "Changed", 1}}));
    }
    auto model = rig.model();
    model->raiseBotAsks();
    model->raiseBotAsks();
    // Each raise adds one to the count, so two of them from 0 give 2.
    EXPECT_EQ(model->botAsks(), 2);
}

TEST(PullRequestsModelState, ChangesOfOneTurnRaiseOneChanged) {
    PullRequestsRig rig;
    auto model = rig.model();
    SignalCounter spy(model.get());
    // The flag ends where it began, but each step differs from the value before it and so signals:
    // two for isLoading, one for page, and a single changed() for all three.
    model->setIsLoading(true);
    model->setPage(2);
    model->setIsLoading(false);
    EXPECT_EQ(spy.counts(), (std::map<std::string, int>{{"isLoadingChanged", 2}, {"pageChanged", 1}}));
    settle();
    EXPECT_EQ(spy.counts()["changed"], 1);

    spy.clear();
    // A change in a later turn has to raise changed() again, so joining must start afresh once the
    // earlier one was delivered.
    model->setPage(3);
    settle();
    EXPECT_EQ(spy.counts(), (std::map<std::string, int>{{"pageChanged", 1}, {"changed", 1}}));
}

TEST(PullRequestsModelState, SelectedComparesEveryFieldOfTheSummary) {
    PullRequestsRig rig;
    auto model = rig.model();
    auto shown = summary(7);
    shown.labels = {"bug"};
    model->setSelected(shown);
    SignalCounter spy(model.get());

    // A separate copy with equal fields, labels included, counts as the same selection.
    model->setSelected(PullRequestSummary(shown));
    EXPECT_EQ(spy.counts(), (std::map<std::string, int>{}));

    auto commented = shown;
    // The number stays 7. If only the number were compared, the new comment count would never
    // reach the view.
    commented.unresolvedComments = 2;
    model->setSelected(commented);
    EXPECT_EQ(spy.counts(), (std::map<std::string, int>{{"selectedChanged", 1}}));
    EXPECT_EQ(model->selected()->unresolvedComments, 2);
}

std::optional<PullRequestFormDraft> storedDraft(const PullRequestsRig& rig, const std::string& key) {
    // Has to come before the load, so that a draft save still under way is part of the record that
    // is read.
    rig.drafts->finish();
    auto record = rig.store.load();
    auto found = record.pullRequestDrafts.find(key);
    if (found == record.pullRequestDrafts.end())
        return std::nullopt;
    return found->second;
}

TEST(PullRequestsModelState, EveryComposerAssignmentSavesTheDraftUnlessADraftIsBeingLoaded) {
    PullRequestsRig rig;
    auto model = rig.model();
    // A draft is kept by repository path and branch; while a pull request is edited, "#12" or the
    // like is added to it.
    auto key = rig.repository.path + "#feature";
    SignalCounter spy(model.get());

    // An equal title spy nothing but is still saved.
    model->setPrTitle("");
    EXPECT_EQ(spy.counts(), (std::map<std::string, int>{}));
    ASSERT_TRUE(storedDraft(rig, key));
    // The fields are title, body, template, labels and the draft flag, in that order.
    EXPECT_EQ(*storedDraft(rig, key), (PullRequestFormDraft{"", "", "", {}, false}));

    model->setPrBody("Body");
    model->setPrTemplate("## Summary");
    model->setPrLabels({"bug"});
    model->setPrIsDraft(true);
    // Each save writes the whole form, so the title that was never filled in is stored as empty
    // next to the other four.
    EXPECT_EQ(*storedDraft(rig, key), (PullRequestFormDraft{"", "Body", "## Summary", {"bug"}, true}));

    // Filling the form from a stored draft sets one field after another. Saving in between would
    // overwrite that draft with a half-filled form, so assignments made while this is set change
    // the model alone.
    model->setLoadingDraft(true);
    model->setPrTitle("Loaded");
    EXPECT_EQ(model->prTitle(), "Loaded");
    EXPECT_EQ(storedDraft(rig, key)->title, "");
    // Clearing the flag saves nothing by itself: the last check of this test still finds the empty
    // title under the branch's key.
    model->setLoadingDraft(false);

    // While a pull request is edited its draft has a key of its own.
    model->setEditingNumber(12);
    model->setPrTitle("Edited");
    EXPECT_EQ(storedDraft(rig, key + "#12")->title, "Edited");
    // The edit went to its own key, so the draft for the branch is unharmed.
    EXPECT_EQ(storedDraft(rig, key)->title, "");
}

TEST(PullRequestsModelState, ATabWithoutABranchSavesNoDraft) {
    PullRequestsRig rig;
    auto model = rig.modelFor(std::nullopt, std::nullopt, "main");
    // With no branch there is no key to keep a draft under, so the title lives in the model only.
    model->setPrTitle("Nowhere to go");
    EXPECT_TRUE(rig.store.load().pullRequestDrafts.empty());
}

TEST(PullRequestsModelState, AssigningEqualItemsStillRepaintsFromTheStore) {
    PullRequestsRig rig;
    // The model is built with this list and given it again below, so the second assignment is an
    // equal one.
    std::vector<WorktreeItem> items{item(rig.worktree, "feature")};
    auto model = rig.model(items);
    auto listed = summary(5);
    model->setSummaries({listed});
    model->setSelected(listed);

    // Another view stored fresher data of the same pull request, and its conversations.
    auto fresher = listed;
    fresher.title = "Renamed elsewhere";
    PullRequestStore(rig.gh.client(), rig.store, [] {
        return false;
    }).rememberSummary(rig.repository.path, fresher);
    // A thread with nothing but an id counts as unresolved, which makes the selection's count 1
    // below.
    ReviewThread open;
    open.id = "thread-1";
    rig.store.updatePersisting([&](AppMetadata& record) {
        record.threadsCache[rig.repository.path + "#5"] = CachedThreads{{open}, Date::now()};
    });
    ASSERT_EQ(rig.store.load().threadsCache.size(), 1u);

    SignalCounter spy(model.get());
    // Equal items raise no itemsChanged, but the call must not return early on that account: it is
    // also what brings the fresher title and comment count from the store into the listing and the
    // selection.
    model->setItems(items);
    EXPECT_EQ(spy.counts().count("itemsChanged"), 0u);
    EXPECT_EQ(model->summaries().at(0).title, "Renamed elsewhere");
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->title, "Renamed elsewhere");
    EXPECT_EQ(model->selected()->unresolvedComments, 1);

    // An empty list differs from the one held, so this time the signal is due.
    model->setItems({});
    EXPECT_EQ(spy.counts()["itemsChanged"], 1);
}

TEST(PullRequestsModelState, TheMergeQueueReadOverlaysTheSelectionOnlyWhereThereIsAQueue) {
    for (bool hasQueue : {false, true}) {
        SCOPED_TRACE(hasQueue);
        PullRequestsRig rig;
        // Both answers are stored and fresh: nothing needs GitHub.
        rig.store.updatePersisting([&](AppMetadata& record) {
            record.mergeQueueCapability[rig.repository.path] = hasQueue;
            record.fetchedAt[PullRequestStore::queueCapabilityKey(rig.repository.path)] = Date::now();
            // Number 5 is named as queued in both rounds, so the capability alone decides. Without
            // a merge queue the cached entry is ignored and the selection stays unqueued.
            record.queuedCache[rig.repository.path] = {5};
            record.fetchedAt[PullRequestStore::queueKey(rig.repository.path)] = Date::now();
        });
        auto model = rig.model();
        model->setSelected(summary(5));

        await(model->loadMergeQueue());
        EXPECT_EQ(model->hasMergeQueue(), hasQueue);
        EXPECT_EQ(model->selected()->isQueued, hasQueue);
        // Both times were just written, so neither answer is old enough to be read again.
        EXPECT_TRUE(rig.ghRuns().empty());
    }
}

TEST(PullRequestsModelState, ANewModelStartsFromItsArgumentsAndTheStoredListing) {
    PullRequestsRig rig;
    {
        auto model = rig.model();
        EXPECT_EQ(model->currentBranch(), std::optional<std::string>("feature"));
        EXPECT_TRUE(model->summaries().empty());
        EXPECT_FALSE(model->hasLoaded());
        EXPECT_EQ(model->tipSignature(), PullRequestsModel::TipSignature::unread);
        EXPECT_EQ(model->stacking().stackGeneration, 0);
        EXPECT_TRUE(model->stacking().stack.branches.empty());
    }
    EXPECT_EQ(rig.modelFor(std::nullopt, std::nullopt, std::nullopt)->currentBranch(), std::nullopt);

    // Stored for the branch "feature", which is what a new model of the rig lists; its default
    // scope is the worktree's.
    PullRequestStore(rig.gh.client(), rig.store, [] { return false; })
        .rememberListing(rig.repository.path, GitHubClient::ListScope::branch("feature"),
                         {summary(1, "MERGED"), summary(2), summary(3, "CLOSED")});
    auto model = rig.model();
    EXPECT_TRUE(model->hasLoaded());
    // Of the three stored pull requests only number 2 is open, so the merged and the closed one
    // are left out.
    ASSERT_EQ(model->summaries().size(), 1u);
    EXPECT_EQ(model->summaries().front().number, 2);
    // Painting a stored listing sets hasLoaded but is no fetch, so the limit stays at 0.
    EXPECT_EQ(model->fetchedLimit(), 0);
    // Nothing was asked of GitHub or git to paint it.
    EXPECT_TRUE(rig.ghRuns().empty());
    EXPECT_TRUE(rig.git->commands().empty());
}

TEST(PullRequestsModelState, OnlyOpenPullRequestsAreWorthShowingWhenThereAreAny) {
    struct Case {
        std::vector<std::string> states;
        std::vector<std::int64_t> shown;
    };
    // Closed and merged ones are dropped only if an open one remains. With MERGED and CLOSED alone
    // both are kept, so a finished branch does not look as if it had no pull request.
    const std::vector<Case> cases{
        {{}, {}},
        {{"MERGED", "CLOSED"}, {1, 2}},
        {{"MERGED", "OPEN", "CLOSED", "OPEN"}, {2, 4}},
    };
    for (const auto& test : cases) {
        std::vector<PullRequestSummary> listing;
        // The number is the place in the list counted from 1, as the size is read before the
        // element is added. MERGED, OPEN, CLOSED, OPEN become 1 to 4, of which 2 and 4 are left,
        // in their old order.
        for (const auto& state : test.states)
            listing.push_back(summary(static_cast<std::int64_t>(listing.size()) + 1, state));
        std::vector<std::int64_t> numbers;
        for (const auto& shown : PullRequestsModel::worthShowing(listing))
            numbers.push_back(shown.number);
        EXPECT_EQ(numbers, test.shown);
    }
}

} // namespace
} // namespace corvanta::testing
