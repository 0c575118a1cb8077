/*
 * Checks how one pull request moves between gh, the store, the selection and the list. A selected
 * or refreshed number is fetched with a view call, written to the store, and applied to the
 * selection and the list entry only where the number still matches; a cache generation counts the
 * writes that changed something. The later tests cover the stack depth worked out from the
 * listing, branch names in messages, and the full refresh with and without a network. Titles are
 * chosen to differ by source, so a check on a title shows which copy is on screen.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"
#include "TestSupport/Eventually.h"

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;

// Two unresolved conversations and a resolved one stored for the pull request.
void storeThreads(const Rig& rig, std::int64_t number) {
    // T0 and T1 are unresolved and T2, at index 2, is resolved, so a count of unresolved
    // conversations taken from here gives 2.
    rig.store.updatePersisting([&](AppMetadata& record) {
        CachedThreads stored;
        stored.savedAt = Date::now();
        for (int index = 0; index < 3; ++index)
            stored.threads.push_back(
                ReviewThread::make("T" + std::to_string(index), "a.txt", 1, index == 2, {}));
        // Filed under repository path and number together, so the conversations count for this
        // pull request alone.
        record.threadsCache[AppMetadata::threadsKey(rig.repository.path, number)] = stored;
    });
}

// Three copies of number 7 exist, titled `As stored`, `As listed` and `Fetched`. The stored one
// must win over the entry passed in, and the fetched one then replaces it in the selection.
TEST(PullRequestsSelection, SelectingShowsTheStoredVersionAtOnceThenTheFetchedOne) {
    Rig rig;
    auto stored = listed(7);
    stored.title = "As stored";
    stored.labels = {"bug"};
    stored.unresolvedComments = 5; // the stored conversations' count replaces it
    rig.pullRequests().rememberSummary(rig.repository.path, stored);
    auto release = rig.gh.scratch() / "release";
    rig.gh.answerAfter(release, Rig::view(7), Rig::viewAnswer(7, "Fetched", R"([{"name":"ui"}])"));
    auto model = rig.tab();
    auto entry = listed(7);
    entry.title = "As listed";
    model->setSummaries({entry});

    model->select(entry);

    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->title, "As stored");
    // No conversations are stored for 7, so their count is 0 and the 5 of the stored summary is
    // not shown.
    EXPECT_EQ(model->selected()->unresolvedComments, 0);
    EXPECT_EQ(model->selectedLabels(), (std::vector<std::string>{"bug"}));

    writeFile(release.string(), "");
    // `select` gives the caller nothing to await, so the test turns the event loop until the
    // fetched title appears.
    ASSERT_TRUE(processEventsUntil([&] { return model->selected()->title == "Fetched"; }));
    EXPECT_EQ(model->selectedLabels(), (std::vector<std::string>{"ui"}));
    EXPECT_EQ(model->summaries().front().title, "As listed"); // the list is left alone
    // The fetched summary differs from the one stored, which moves the generation from 0 to 1.
    EXPECT_EQ(rig.cacheGeneration(), 1);
}

// The answer for 7 arrives after 8 has been selected. It must still reach the store, but not the
// selection.
TEST(PullRequestsSelection, ALateFetchAppliesOnlyToThePullRequestStillSelected) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(PullRequestsModel&)> start; // begins the fetch of 7
    };
    const std::vector<Case> cases{
        {"select",
         [](PullRequestsModel& model) -> QCoro::Task<> {
             // The fetch goes on by itself after `select` returns, so this task ends at once and
             // awaiting it does not mean that the answer has arrived.
             model.select(listed(7));
             co_return;
         }},
        {"refreshSummary", [](PullRequestsModel& model) { return model.refreshSummary(7); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        auto release = rig.gh.scratch() / "release";
        rig.gh.answerAfter(release, Rig::view(7), Rig::viewAnswer(7, "Fetched 7"));
        auto model = rig.tab();
        model->setSummaries({listed(7), listed(8)});
        model->setSelected(listed(7));

        auto fetching = test.start(*model);
        // Searches all runs for the view of 7, so another gh call made before it does not matter.
        // Moving the selection before this run starts would not test a late answer.
        ASSERT_TRUE(eventually([&] {
            auto runs = rig.ghRuns();
            return std::find(runs.begin(), runs.end(), Rig::view(7)) != runs.end();
        }));
        model->setSelected(listed(8));
        writeFile(release.string(), "");
        await(std::move(fetching));
        // The generation moves when the answer is stored, which makes it the sign that the fetch
        // has been handled, also in the `select` case where the await above ends early.
        ASSERT_TRUE(processEventsUntil([&] { return rig.cacheGeneration() == 1; }));

        EXPECT_EQ(model->selected()->number, 8);
        EXPECT_EQ(model->selected()->title, "Change 8");
        EXPECT_EQ(rig.pullRequests().cachedSummary(rig.repository.path, 7)->title, "Fetched 7");
    }
}

// The same fetched summary ends up in two places with different counts: the selection takes the
// count of the stored conversations, the list entry keeps the fetched one.
TEST(PullRequestsSelection, RefreshingTheSelectedPullRequestUpdatesTheSelectionAndItsEntry) {
    Rig rig;
    storeThreads(rig, 7);
    rig.gh.answer(Rig::view(7), Rig::viewAnswer(7, "Fetched", R"([{"name":"ui"}])"));
    auto model = rig.tab();
    // Number 7 is listed twice, to show that a refresh replaces the first match and stops there.
    model->setSummaries({listed(6), listed(7), listed(7)});
    model->setSelected(listed(7));

    await(model->refreshSummary(7));

    EXPECT_EQ(model->selected()->title, "Fetched");
    EXPECT_EQ(model->selected()->unresolvedComments, 2); // the stored conversations
    EXPECT_EQ(model->selectedLabels(), (std::vector<std::string>{"ui"}));
    const auto& entries = model->summaries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].title, "Fetched");
    EXPECT_EQ(entries[1].unresolvedComments, 0); // GitHub's count
    EXPECT_EQ(entries[2].title, "Change 7");     // only the first entry of the number
}

// A refresh does not add entries: 9 is neither listed nor selected, so the whole list and the
// selection must compare equal to what they were.
TEST(PullRequestsSelection, RefreshingAnUnlistedPullRequestOnlyWritesTheStore) {
    Rig rig;
    rig.gh.answer(Rig::view(9), Rig::viewAnswer(9, "Fetched"));
    auto model = rig.tab();
    model->setSummaries({listed(6)});
    model->setSelected(listed(6));

    await(model->refreshSummary(9));

    EXPECT_EQ(model->selected(), listed(6));
    EXPECT_EQ(model->summaries(), std::vector<PullRequestSummary>{listed(6)});
    EXPECT_EQ(rig.pullRequests().cachedSummary(rig.repository.path, 9)->title, "Fetched");
    // The generation moves although nothing on screen changed, because the store held no summary
    // of 9 before.
    EXPECT_EQ(rig.cacheGeneration(), 1);
}

// The steps share one store and build on each other: each answer is compared with what the step
// before it left there, so their order cannot be changed.
TEST(PullRequestsSelection, TheCacheGenerationMovesOnlyWhenAFetchedSummaryDiffers) {
    Rig rig;
    auto model = rig.tab();
    auto store = rig.pullRequests();
    struct Step {
        const char* name;
        std::string title; // GitHub's answer
        std::int64_t generation;
    };
    // `One` against an empty store gives 1, `One` against `One` stays at 1, `Two` against `One`
    // gives 2, and `Two` again stays at 2.
    const std::vector<Step> steps{
        {"first read: nothing was stored", "One", 1},
        {"the same again", "One", 1},
        {"retitled", "Two", 2},
        {"the same as the retitled one", "Two", 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        rig.gh.clearAnswers();
        rig.gh.answer(Rig::view(7), Rig::viewAnswer(7, step.title));
        // Without this the summary stored by the previous step would still be fresh, and the
        // refresh could do without the new answer.
        store.invalidate(rig.repository.path, 7); // due from GitHub again

        await(model->refreshSummary(7));

        EXPECT_EQ(store.cachedSummary(rig.repository.path, 7)->title, step.title);
        EXPECT_EQ(rig.cacheGeneration(), step.generation);
    }
    // Storing a summary that was not fetched compares with what the store holds.
    auto held = *store.cachedSummary(rig.repository.path, 7);
    model->cacheEnriched(held);
    EXPECT_EQ(rig.cacheGeneration(), 2);
    // One changed field is enough to make the summary differ; the unchanged copy stored just
    // before left the generation at 2.
    held.isDraft = true;
    model->cacheEnriched(held);
    EXPECT_EQ(rig.cacheGeneration(), 3);
}

// The failed view leaves selection, list and store as they were, and no message is shown for it.
TEST(PullRequestsSelection, AFailedFetchChangesNothing) {
    Rig rig;
    rig.gh.answer(Rig::view(7), "", 1, "gh: Validation Failed (HTTP 422)");
    auto model = rig.tab();
    model->setSummaries({listed(7)});
    model->setSelected(listed(7));

    await(model->refreshSummary(7));

    EXPECT_EQ(model->selected(), listed(7));
    EXPECT_EQ(model->summaries(), std::vector<PullRequestSummary>{listed(7)});
    EXPECT_EQ(rig.cacheGeneration(), 0);
    EXPECT_TRUE(rig.messages().empty());
}

TEST(PullRequestsSelection, TheFreshUnresolvedCountAppliesToTheSelectedNumberOnly) {
    Rig rig;
    auto model = rig.tab();
    model->setSelected(listed(7));
    int notified = 0;
    QObject::connect(model.get(), &PullRequestsModel::selectedChanged, [&] { ++notified; });

    // The count comes first and the number second: this reports 4 unresolved for pull request 8,
    // which is not selected, so neither the value nor the signal may change.
    model->updateUnresolved(4, 8);
    EXPECT_EQ(model->selected()->unresolvedComments, 0);
    EXPECT_EQ(notified, 0);
    model->updateUnresolved(4, 7);
    EXPECT_EQ(model->selected()->unresolvedComments, 4);
    model->updateUnresolved(4, 7); // changed in place: notifies again
    // Two calls for number 7 give two signals, although the second brought the same count; the
    // call for 8 gave none.
    EXPECT_EQ(notified, 2);
}

// The depth counts the pull request itself, then goes from its base branch to the listed pull
// request with that head, and so on. It ends at a base that no listed one has as its head, or at
// one already counted.
TEST(PullRequestsSelection, StackDepthFollowsBaseBranchesThroughTheListedPullRequests) {
    struct Case {
        const char* name;
        std::vector<PullRequestSummary> listing;
        PullRequestSummary of;
        int expected;
    };
    // Puts the branches right after the number and the state last, so that the cases can leave out
    // the state.
    auto pr = [](std::int64_t number, std::string head, std::string base, std::string state = "OPEN") {
        return listed(number, std::move(state), std::move(head), std::move(base));
    };
    // In the chain, `c` leads to `b`, `a` and then `main`, which gives 3. In the cycle of three, 1
    // leads to 3, then 2, then back to 1, so it also stops at 3. With the shared head, 4 leads to
    // 1 on `main` and gives 2; following the second `a` through `x` would have given 3.
    const std::vector<Case> cases{
        {"alone", {pr(1, "a", "main")}, pr(1, "a", "main"), 1},
        {"on a branch with no pull request", {pr(1, "b", "a")}, pr(1, "b", "a"), 1},
        {"a chain of three", {pr(1, "a", "main"), pr(2, "b", "a"), pr(3, "c", "b")}, pr(3, "c", "b"), 3},
        {"the middle of the chain",
         {pr(1, "a", "main"), pr(2, "b", "a"), pr(3, "c", "b")},
         pr(2, "b", "a"),
         2},
        {"two based on each other", {pr(1, "a", "b"), pr(2, "b", "a")}, pr(1, "a", "b"), 2},
        {"a cycle of three", {pr(1, "a", "c"), pr(2, "b", "a"), pr(3, "c", "b")}, pr(1, "a", "c"), 3},
        {"based on itself", {pr(1, "a", "a")}, pr(1, "a", "a"), 1},
        {"the first of a shared head wins",
         {pr(1, "a", "main"), pr(2, "a", "x"), pr(3, "x", "y"), pr(4, "b", "a")},
         pr(4, "b", "a"),
         2},
        {"a summary that is not listed", {pr(1, "a", "main")}, pr(9, "z", "a"), 2},
    };
    // One model serves all the cases, since `setSummaries` replaces the whole listing each time.
    Rig rig;
    auto model = rig.tab();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        model->setSummaries(test.listing);
        EXPECT_EQ(model->stackDepth(test.of), test.expected);
    }
}

// Each name gets its own backticks and a comma separates them. An empty list gives an empty text,
// while an empty name still shows as a pair of backticks.
TEST(PullRequestsSelection, BranchNamesInMessages) {
    EXPECT_EQ(PullRequestsModel::named({}), "");
    EXPECT_EQ(PullRequestsModel::named({"a"}), "`a`");
    EXPECT_EQ(PullRequestsModel::named({"a", "feature/b", ""}), "`a`, `feature/b`, ``");
}

// Without a route the refresh still invalidates, signals and reloads, but says so in a single
// message and leaves the stored entries on screen.
TEST(PullRequestsSelection, AnOfflineRefreshReportsOnceAndStillReloadsEverything) {
    Rig rig;
    rig.online = false; // no route: the tab says so, and gh is not run
    auto scope = GitHubClient::ListScope::branch("feature");
    auto store = rig.pullRequests();
    store.rememberListing(rig.repository.path, scope, {listed(5), listed(6)});
    store.rememberSummary(rig.repository.path, listed(6));
    auto model = rig.tab();
    model->setSelected(listed(6));
    auto listingKey = PullRequestStore::listKey(rig.repository.path, scope);
    // Makes sure that the listing starts out marked as fetched; otherwise the check that the mark
    // is gone after the refresh would prove nothing.
    ASSERT_TRUE(rig.store.load().fetchedAt.contains(listingKey));

    await(model->refresh());

    EXPECT_EQ(rig.messages(),
              (std::vector<std::string>{"widgets: `feature`: Refreshing needs the network, and there is no "
                                        "route to the network right now."}));
    // The counter in the defaults moves from 0 to 1, and the model's own conversation counter
    // below moves with it, so other parts can refresh even when this tab cannot.
    EXPECT_EQ(rig.defaults->integer(UtilityTabTarget::dashboardRefreshKey), 1);
    EXPECT_EQ(model->conversationRefreshes(), 1);
    auto record = rig.store.load();
    // The mark is removed even offline, so the stored listing is due again at the next read.
    EXPECT_FALSE(record.fetchedAt.contains(listingKey));
    // The reload ran and painted the stored listing; its refused read is not reported without a route.
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(model->hasLoaded());
    std::vector<std::int64_t> shown;
    for (const auto& summary : model->summaries())
        shown.push_back(summary.number);
    EXPECT_EQ(shown, (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(model->selected()->number, 6);
    EXPECT_FALSE(rig.status.isHolding("Pull requests for widgets"));
    EXPECT_TRUE(rig.ghRuns().empty());
}

// The stored listing was not invalidated here and is still fresh, so the third entry can appear
// only if the refresh itself made it due again.
TEST(PullRequestsSelection, AnOnlineRefreshRefetchesTheListingAndForgetsTheSelection) {
    Rig rig;
    auto scope = GitHubClient::ListScope::branch("feature");
    auto store = rig.pullRequests();
    store.rememberListing(rig.repository.path, scope, {listed(5), listed(6)});
    rig.gh.answer(
        Rig::branchListing("feature"),
        Rig::restAnswer({Rig::restRow(5, "open"), Rig::restRow(6, "open"), Rig::restRow(8, "open")}));
    rig.gh.answer(Rig::view(6), Rig::viewAnswer(6, "Fetched 6"));
    auto model = rig.tab();
    model->setSelected(listed(6));

    await(model->refresh());

    EXPECT_TRUE(rig.messages().empty());
    EXPECT_EQ(model->summaries().size(), 3u);
    // The selected pull request is fetched beside the listing and may finish after `refresh` has
    // ended, hence the wait for its title.
    ASSERT_TRUE(processEventsUntil([&] { return model->selected()->title == "Fetched 6"; }));
    auto runs = rig.ghRuns();
    EXPECT_NE(std::find(runs.begin(), runs.end(), Rig::branchListing("feature")), runs.end());
}

} // namespace
} // namespace corvanta::testing
