/*
 * Drives the tab model's reload against a scripted gh and compares what it shows, selects, counts
 * and stores. A test stores or scripts listings on a rig, builds a model from it, awaits the
 * reload and then reads the model, the store and the service status, which share the rig's state.
 * Where the moment before the answer matters, the gh answer waits for a release file, so the test
 * can look at the model or change it in mid-fetch. That order is fixed: start the reload, see that
 * gh has run, act, write the file, await.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"
#include "TestSupport/Eventually.h"

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;

// The name failures are held under in the service status. It has to match the model's own wording
// exactly: with another name the checks that nothing is held would pass without testing anything.
const std::string operation = "Pull requests for widgets";

// Reduces summaries to their numbers in listing order, so one comparison covers membership, order
// and duplicates. Titles are left out and are checked separately where the source of a summary
// matters.
std::vector<std::int64_t> numbers(const std::vector<PullRequestSummary>& summaries) {
    std::vector<std::int64_t> found;
    for (const auto& summary : summaries)
        found.push_back(summary.number);
    return found;
}

// Stores a listing of the branch as if fetched long ago: shown at once, due from GitHub at the next read.
void storeStaleListing(const Rig& rig, const std::string& branch,
                       const std::vector<PullRequestSummary>& summaries) {
    // The order matters: remembering a listing also records it as fetched, so invalidating first
    // would leave it fresh and the next reload would have no reason to ask GitHub.
    auto store = rig.pullRequests();
    store.rememberListing(rig.repository.path, GitHubClient::ListScope::branch(branch), summaries);
    store.invalidateListings(rig.repository.path);
}

// The three rules are tried one after the other over the whole list, so an earlier item that meets
// a later rule does not win.
TEST(PullRequestsReload, TheBranchItemIsFoundByPathThenBranchThenCheckedOutBranch) {
    Rig rig;
    auto at = [](std::string path, std::string branch) {
        WorktreeItem item;
        // Worktree takes the branch before the path, the reverse of this lambda's parameters.
        item.worktree = Worktree{"widgets", "/r", std::move(branch), std::move(path)};
        return item;
    };
    struct Case {
        const char* name;
        std::vector<WorktreeItem> items;
        // Set on the model after it is built. The tab itself is always built for `feature`, so the
        // two can differ, as after a checkout.
        std::optional<std::string> currentBranch;
        std::optional<std::string> expectedPath;
    };
    // In the first row `/elsewhere` comes first and is on `feature`, yet the item at the rig's
    // path is expected although its branch is `renamed`. In the second row two items are on
    // `feature` and the earlier one, `/b`, is taken. In the third no item is on `feature`, so
    // `switched` decides.
    const std::vector<Case> cases{
        {"the worktree path wins over the branch",
         {at("/elsewhere", "feature"), at(rig.worktree, "renamed")},
         "feature",
         rig.worktree},
        {"else the tab's branch",
         {at("/a", "other"), at("/b", "feature"), at("/c", "feature")},
         "feature",
         "/b"},
        {"else the branch checked out", {at("/a", "other"), at("/b", "switched")}, "switched", "/b"},
        {"none", {at("/a", "other")}, "switched", std::nullopt},
        {"no current branch", {at("/a", "other")}, std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = rig.tab("feature", "main", test.items);
        model->setCurrentBranch(test.currentBranch);
        auto item = model->branchItem();
        // No item becomes an empty optional, so a missing item and a wrong one both fail as plain
        // mismatches.
        EXPECT_EQ(item ? std::optional(item->worktree.path) : std::nullopt, test.expectedPath);
    }
}

// The fetch is held so that both states can be seen: first the two stored entries, then the three
// fetched ones with the stored title replaced.
TEST(PullRequestsReload, TheStoredListingShowsBeforeTheHeldFetchAnswers) {
    Rig rig;
    // The title differs from the `Change 5` of the fetched row, which lets the checks below tell
    // the two sources apart.
    auto cached = listed(5);
    cached.title = "As stored";
    storeStaleListing(rig, "feature", {cached, listed(6)});
    auto release = rig.gh.scratch() / "release";
    rig.gh.answerAfter(
        release, Rig::branchListing("feature"),
        Rig::restAnswer({Rig::restRow(5, "open"), Rig::restRow(6, "open"), Rig::restRow(7, "open")}));

    // Building the tab is enough to show the stored listing; the checks that follow run before any
    // reload.
    auto model = rig.tab();
    EXPECT_EQ(numbers(model->summaries()), (std::vector<std::int64_t>{5, 6}));
    EXPECT_TRUE(model->hasLoaded());
    EXPECT_FALSE(model->hasMore()); // nothing fetched yet

    auto reloading = model->reload(false, false);
    // Without this wait the next checks could run before the fetch had begun and would say nothing
    // about a fetch in progress.
    ASSERT_TRUE(eventually([&] { return !rig.ghRuns().empty(); }));
    // Gives queued work a turn, so a model that cleared its list while waiting would be caught
    // here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(model->summaries().front().title, "As stored");

    // The file's existence releases the answer, so it is written empty.
    writeFile(release.string(), "");
    await(std::move(reloading));
    EXPECT_EQ(numbers(model->summaries()), (std::vector<std::int64_t>{5, 6, 7}));
    EXPECT_EQ(model->summaries().front().title, "Change 5");
    // This is the limit asked for, not the number received: only three rows came back.
    EXPECT_EQ(model->fetchedLimit(), PullRequestsModel::listingLimit);
    EXPECT_FALSE(model->isLoading());
    // The reload also writes its answer back, so the store now holds three entries where it held
    // two.
    EXPECT_EQ(numbers(*rig.pullRequests().cachedListing(rig.repository.path,
                                                        GitHubClient::ListScope::branch("feature"))),
              (std::vector<std::int64_t>{5, 6, 7}));
}

// If a listing holds open pull requests, just those are shown; if it holds none, all of it is
// shown. In this table there is more to load exactly where the shown count reaches the listing
// limit.
TEST(PullRequestsReload, TheFilterAndHasMoreFollowTheFetchedListing) {
    struct Case {
        const char* name;
        std::vector<std::string> states; // one pull request of each, numbered from 1
        std::vector<std::int64_t> shown;
        bool hasMore;
    };
    auto many = [](int count, const std::string& state) { return std::vector<std::string>(count, state); };
    auto upTo = [](std::int64_t count) {
        std::vector<std::int64_t> numbers;
        for (std::int64_t number = 1; number <= count; ++number)
            numbers.push_back(number);
        return numbers;
    };
    auto nineMergedOneOpen = many(9, "merged");
    // Rows are numbered from 1 by position, so inserting at index 2 makes the open one number 3,
    // the single number its case expects.
    nineMergedOneOpen.insert(nineMergedOneOpen.begin() + 2, "open");
    // The merged row is added last and so gets the highest number. Filtering it out leaves 1 up to
    // one below the limit, and the tab no longer offers more although GitHub returned a full
    // listing.
    auto fullButOneMerged = many(PullRequestsModel::listingLimit - 1, "open");
    fullButOneMerged.push_back("merged");
    const std::vector<Case> cases{
        {"a full listing, all open", many(PullRequestsModel::listingLimit, "open"),
         upTo(PullRequestsModel::listingLimit), true},
        {"a full listing, one merged", fullButOneMerged, upTo(PullRequestsModel::listingLimit - 1), false},
        {"ten open", many(10, "open"), upTo(10), false},
        {"one open among nine merged", nineMergedOneOpen, {3}, false},
        {"a full listing, merged and closed", many(PullRequestsModel::listingLimit, "closed"),
         upTo(PullRequestsModel::listingLimit), true},
        {"three, none open", {"merged", "closed", "merged"}, {1, 2, 3}, false},
        {"two open, one closed", {"open", "closed", "open"}, {1, 3}, false},
        {"none", {}, {}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh rig for each case: a shared one would carry the listing stored by the previous
        // case into the next tab.
        Rig rig;
        std::vector<std::string> rows;
        for (std::size_t index = 0; index < test.states.size(); ++index)
            rows.push_back(Rig::restRow(static_cast<std::int64_t>(index + 1), test.states[index]));
        rig.gh.answer(Rig::branchListing("feature"), Rig::restAnswer(rows));
        auto model = rig.tab();

        await(model->reload(false, false));

        EXPECT_EQ(numbers(model->summaries()), test.shown);
        EXPECT_EQ(model->hasMore(), test.hasMore);
        EXPECT_TRUE(model->hasLoaded());
    }
}

// With no branch of its own to list, the reload must finish as an empty, loaded tab without
// running gh.
TEST(PullRequestsReload, NoListingIsAskedForWhereTheTabListsNoBranchOfItsOwn) {
    struct Case {
        const char* name;
        std::optional<std::string> branch;
        std::optional<std::string> defaultBranch;
    };
    const std::vector<Case> cases{
        {"the default branch", "main", "main"},
        {"no branch, no default branch", std::nullopt, std::nullopt},
        // GitHub would answer unrelated pull requests for a head with an empty name.
        {"no branch, a default branch", std::nullopt, "main"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        // A failure is planted first, so the last check proves that the reload released it; with
        // nothing held that check would pass by itself.
        rig.status.record(std::runtime_error("Validation Failed (HTTP 422)"), operation,
                          PullRequestsModel::failureHold);
        auto model = rig.tab(test.branch, test.defaultBranch);

        await(model->reload(false, false));

        // No answer is scripted in this test, so the proof is that gh was not run at all, not that
        // its answer was empty.
        EXPECT_TRUE(rig.ghRuns().empty());
        EXPECT_TRUE(model->summaries().empty());
        EXPECT_TRUE(model->hasLoaded());
        EXPECT_FALSE(model->isLoading());
        EXPECT_FALSE(rig.status.isHolding(operation)); // the empty listing counts as read
    }
}

// The default branch is left out for the branch scope alone. With the open scope the same tab does
// ask GitHub and shows the result.
TEST(PullRequestsReload, TheOtherScopesListTheDefaultBranchTab) {
    Rig rig;
    auto scope = GitHubClient::ListScope::open();
    // The answer is tied to the exact arguments, limit included, so a reload that asked with
    // another scope or limit would not receive the fixture.
    rig.gh.answer(GitHubClient::listArguments(scope, PullRequestsModel::listingLimit),
                  ghFixture("pr-list-open.json"));
    auto model = rig.tab("main", "main");
    model->setScope(PullRequestScope::open);

    await(model->reload(false, false));

    EXPECT_EQ(numbers(model->summaries()), (std::vector<std::int64_t>{21, 22, 23}));
    // The key carries the scope beside `main`, which keeps the entries of different scopes apart.
    EXPECT_EQ(model->cacheKey(), "open#main");
}

// A reload has to compare what it asked for with what the tab lists when the answer arrives.
// Otherwise the pull requests of `feature` would appear under the scope or branch chosen
// meanwhile.
TEST(PullRequestsReload, AListingForAnotherScopeOrBranchIsDroppedAndNotStored) {
    struct Case {
        const char* name;
        std::function<void(PullRequestsModel&)> change;
    };
    const std::vector<Case> cases{
        {"scope", [](PullRequestsModel& model) { model.setScope(PullRequestScope::mine); }},
        {"listed branch", [](PullRequestsModel& model) { model.setCurrentBranch("other"); }},
        {"stack branch",
         [](PullRequestsModel& model) {
             // Picking another branch of the stack changes the listed branch without touching the
             // scope or the current branch, so it needs its own row.
             model.modifyStacking([](StackWork& work) { work.selected = "lower"; });
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        auto release = rig.gh.scratch() / "release";
        rig.gh.answerAfter(release, Rig::branchListing("feature"),
                           Rig::restAnswer({Rig::restRow(5, "open"), Rig::restRow(6, "open")}));
        auto model = rig.tab();

        auto reloading = model->reload(false, false);
        ASSERT_TRUE(eventually([&] { return !rig.ghRuns().empty(); }));
        // The change must fall between the start of gh and the release of its answer. Made
        // earlier, the reload would ask for the new listing; made later, the old answer would
        // already be applied.
        test.change(*model);
        writeFile(release.string(), "");
        await(std::move(reloading));

        EXPECT_TRUE(model->summaries().empty());
        // Zero means no fetched listing was applied. The tab still counts as loaded and idle, so a
        // dropped answer does not leave it waiting.
        EXPECT_EQ(model->fetchedLimit(), 0);
        EXPECT_FALSE(model->isLoading());
        EXPECT_TRUE(model->hasLoaded());
        // Nothing is stored under the scope and branch now listed; the store's own fetch keeps the
        // answer under the branch it was asked for.
        EXPECT_EQ(rig.pullRequests().cachedListing(rig.repository.path, model->listingScope()), std::nullopt);
    }
}

// The stored entries, the selection and the zero limit all survive the failure. The error goes to
// the service status, which holds it instead of reporting it at once.
TEST(PullRequestsReload, AFailedListingKeepsWhatIsShownAndIsHeldByTheServiceStatus) {
    Rig rig;
    storeStaleListing(rig, "feature", {listed(5), listed(6)});
    // The scripted run prints nothing on standard output and exits with 1; the error text arrives
    // on standard error.
    rig.gh.answer(Rig::branchListing("feature"), "", 1, "gh: Validation Failed (HTTP 422)");
    auto model = rig.tab();
    model->select(listed(6));

    // The first argument asks the reload to keep the selection, which is why number 6 is still
    // expected afterwards.
    await(model->reload(true, false));

    EXPECT_EQ(numbers(model->summaries()), (std::vector<std::int64_t>{5, 6}));
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->number, 6);
    // Entries painted from the store do not count as fetched, so the limit stays at zero although
    // two are shown.
    EXPECT_EQ(model->fetchedLimit(), 0);
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(rig.status.isHolding(operation));
    EXPECT_TRUE(rig.messages().empty()); // held, not shown yet

    // The next good read releases the held failure.
    rig.gh.clearAnswers();
    rig.gh.answer(Rig::branchListing("feature"), Rig::restAnswer({Rig::restRow(5, "open")}));
    await(model->reload(true, false));
    EXPECT_FALSE(rig.status.isHolding(operation));
    // From zero after the failure to the full limit now: the second reload was applied.
    EXPECT_EQ(model->fetchedLimit(), PullRequestsModel::listingLimit);
}

// A kept selection is replaced by the fetched summary of the same number, or left as it was if the
// listing lacks it. A listing of exactly one pull request selects that one when nothing kept is
// found in it.
TEST(PullRequestsReload, TheSelectionIsKeptPickedOrLeftAsThePartSays) {
    struct Case {
        const char* name;
        bool keeping;
        std::optional<std::int64_t> selectedBefore;
        std::vector<std::int64_t> fetched; // open pull requests
        std::optional<std::int64_t> selectedAfter;
        // Shows where the selection came from: `Old 9` is the summary set before the reload,
        // `Change 6` a fetched one.
        std::string selectedTitle;
    };
    // The second and last rows differ only in the listing. Number 9 is missing from both; with 5
    // and 6 listed it stays selected, with 5 alone the selection moves to 5.
    const std::vector<Case> cases{
        {"kept and refreshed", true, 6, {5, 6}, 6, "Change 6"},
        {"kept though no longer listed", true, 9, {5, 6}, 9, "Old 9"},
        {"not kept, several listed", false, 6, {5, 6}, std::nullopt, ""},
        {"not kept, one listed", false, 6, {5}, 5, "Change 5"},
        {"kept one no longer listed, one listed", true, 9, {5}, 5, "Change 5"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        std::vector<std::string> rows;
        for (auto number : test.fetched)
            rows.push_back(Rig::restRow(number, "open"));
        rig.gh.answer(Rig::branchListing("feature"), Rig::restAnswer(rows));
        auto model = rig.tab();
        // The selection is set directly, because `select` would also start a fetch of that pull
        // request and could change the title being checked.
        if (test.selectedBefore) {
            auto old = listed(*test.selectedBefore);
            old.title = "Old " + std::to_string(*test.selectedBefore);
            model->setSelected(old);
        }

        await(model->reload(test.keeping, false));

        // Asserted, not just expected, since the lines below dereference the selection.
        ASSERT_EQ(model->selected().has_value(), test.selectedAfter.has_value());
        if (test.selectedAfter) {
            EXPECT_EQ(model->selected()->number, *test.selectedAfter);
            EXPECT_EQ(model->selected()->title, test.selectedTitle);
        }
    }
}

TEST(PullRequestsReload, ALoneStoredPullRequestIsSelectedBeforeTheFetch) {
    Rig rig;
    auto stored = listed(5);
    stored.title = "As stored";
    storeStaleListing(rig, "feature", {stored});
    auto release = rig.gh.scratch() / "release";
    rig.gh.answerAfter(release, Rig::branchListing("feature"), Rig::restAnswer({Rig::restRow(5, "open")}));
    auto model = rig.tab();

    auto reloading = model->reload(false, false);
    // Checked with no event loop turn after the reload starts: a QCoro task runs at once up to its
    // first suspension, so the selection cannot have come from the held answer.
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->title, "As stored");
    writeFile(release.string(), "");
    await(std::move(reloading));
    EXPECT_EQ(model->selected()->title, "Change 5");
}

// Two reloads overlap and finish in reverse order. The count belongs to the one started last, so
// the late result of the first must be thrown away.
TEST(PullRequestsReload, AnOlderReloadFinishingLateKeepsTheNewerCommitCount) {
    Rig rig;
    rig.gh.answer(Rig::branchListing("feature"), Rig::restAnswer({}));
    auto model = rig.itemTab();
    std::vector<Gate<std::int64_t>> counts;
    std::vector<std::optional<std::string>> ranges;
    // Each call adds its own gate, so the index in `counts` is the order of the reloads: 0 for the
    // older, 1 for the newer.
    model->modifyOperations([&](PullRequestsOperations& operations) {
        operations.fetchCommitCount = [&](Worktree worktree, std::optional<std::string> range) {
            EXPECT_EQ(worktree, rig.featureWorktree());
            ranges.push_back(range);
            counts.emplace_back();
            return counts.back().wait();
        };
    });

    auto older = model->reload(false, false);
    // The second reload starts only after the first has reached its count; otherwise the gates
    // could not be matched to the reloads.
    ASSERT_TRUE(processEventsUntil([&] { return counts.size() == 1; }));
    auto newer = model->reload(false, false);
    ASSERT_TRUE(processEventsUntil([&] { return counts.size() == 2; }));

    // The newer reload answers 2 and ends first. The older one then answers 1, and the count must
    // stay at 2.
    counts[1].open(2);
    await(std::move(newer));
    EXPECT_EQ(model->commitsAboveBase(), 2);
    counts[0].open(1);
    await(std::move(older));
    EXPECT_EQ(model->commitsAboveBase(), 2);
    // Both reloads ask for the same range: the commits reachable from `feature` but not from
    // `origin/HEAD`.
    EXPECT_EQ(ranges, (std::vector<std::optional<std::string>>(2, "origin/HEAD..feature")));
}

// Here the count is not replaced, so the range is resolved by git on two real commits.
TEST(PullRequestsReload, TheCommitCountComesFromTheBranchAboveOrigin) {
    Rig rig;
    rig.sandbox.commitFile(rig.worktree, "one", "1\n", "Add one");
    rig.sandbox.commitFile(rig.worktree, "two", "2\n", "Add two");
    rig.gh.answer(Rig::branchListing("feature"), Rig::restAnswer({}));
    auto model = rig.itemTab();

    await(model->reload(false, false));

    EXPECT_EQ(model->commitsAboveBase(), 2);
    // Its single-commit prefill ran too: two commits give a title and a list.
    EXPECT_EQ(model->prTitle(), "Add one");
    // The first commit's subject became the title, so the body lists just the remaining one.
    EXPECT_EQ(model->prBody(), "- Add two");
}

// An unreadable entry must act like no entry: the tab starts empty and not loaded, and the next
// reload fills it as usual.
TEST(PullRequestsReload, AStoredListingThatDoesNotDecodeIsAbsent) {
    Rig rig;
    auto key = PullRequestStore::listKey(rig.repository.path, GitHubClient::ListScope::branch("feature"));
    // The key goes into a JSON string below, so its quotes need a backslash. After the insertion
    // the quote sits at `at + 1`, so the search resumes at `at + 2`; from `at + 1` it would find
    // the same quote forever. In `a"b` the quote is found at 1, moves to 2, and the search goes on
    // from 3.
    for (std::size_t at = key.find('"'); at != std::string::npos; at = key.find('"', at + 2))
        key.insert(at, "\\");
    std::filesystem::create_directories(std::filesystem::path(rig.paths.metadataFile).parent_path());
    // The JSON itself is well formed. Only the type is wrong, text where a number belongs, so it
    // is the decoding of the summary that fails and not the parsing of the file. It is written
    // before the tab is built, because the tab reads the store then.
    writeFile(rig.paths.metadataFile,
              R"({"pullRequestListsCache":{")" + key +
                  R"(":{"savedAt":"2025-01-02T03:04:05Z","summaries":[{"number":"five"}]}}})");

    auto model = rig.tab();

    EXPECT_TRUE(model->summaries().empty());
    EXPECT_FALSE(model->hasLoaded());
    rig.gh.answer(Rig::branchListing("feature"),
                  Rig::restAnswer({Rig::restRow(5, "open"), Rig::restRow(6, "open")}));
    await(model->reload(false, false));
    EXPECT_EQ(numbers(model->summaries()), (std::vector<std::int64_t>{5, 6}));
}

} // namespace
} // namespace corvanta::testing
