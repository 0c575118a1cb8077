// The row actions and clean-up of the dashboard model over real repositories with a bare remote.

#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;

struct RowActions : ::testing::Test {
    testing::DashboardRig rig;
    std::string remote = rig.sandbox.makeBareRemote("remote.git");
    Repository app = rig.makeRepository("app");
    std::unique_ptr<DashboardModel> model;

    // The order matters: the push creates `origin/main`, which `set-head` needs before it can name
    // it the remote's default branch. The recording comes last, with the remote and its default
    // branch in place.
    void SetUp() override {
        rig.sandbox.git(app.path, {"remote", "add", "origin", remote});
        rig.sandbox.git(app.path, {"push", "-q", "-u", "origin", "main"});
        rig.sandbox.git(app.path, {"remote", "set-head", "origin", "main"});
        rig.sandbox.record(app.path); // as the user recorded it
    }

    // Not part of `SetUp`, so that a test can add worktrees first and find them in the first
    // reading. `model` is null until this has run, and `row` and `listed` must not be called
    // before.
    void load() {
        model = rig.model();
        await(model->refresh(std::nullopt, true));
    }
    // Returns a copy of the row as the model shows it now; after a refresh it has to be asked for
    // again.
    WorktreeItem row(const std::string& path) const {
        for (const auto& group : model->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        // Throwing ends the test here instead of handing an empty item to an action. Use `listed`
        // to check that a row is absent.
        throw std::runtime_error("no row for " + path);
    }
    bool listed(const std::string& path) const {
        for (const auto& group : model->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return true;
        return false;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const auto& entry : rig.errors.entries())
            found.push_back(entry.message);
        return found;
    }
    // Pushes a new commit to the remote from a second clone.
    std::string pushFromElsewhere() {
        // The commit reaches the remote without passing through `app`, whose `origin/main` stays
        // behind until something fetches. The returned commit is what a test then expects to find
        // there.
        auto other = rig.sandbox.cloneRepository(remote, "other");
        auto commit = rig.sandbox.commitFile(other.path, "NEWS", "news\n", "News");
        rig.sandbox.git(other.path, {"push", "-q", "origin", "main"});
        return commit;
    }
    // The origin recorded in `app` now points to a path that does not exist, so each fetch fails
    // locally, with no network involved.
    void breakRemote() { std::filesystem::rename(remote, remote + ".gone"); }
};

TEST_F(RowActions, FetchNotesFetchedAboutTheRepositoryAndRefreshesOnce) {
    load();
    auto commit = pushFromElsewhere();
    // Taken after `load`, so that only the action's own readings count in the comparison.
    auto readings = rig.gate->count();
    await(model->fetch(row(app.path)));
    EXPECT_EQ(messages(), std::vector<std::string>{"app: fetched"});
    EXPECT_FALSE(rig.errors.entries().back().isError);
    EXPECT_EQ(rig.gate->count(), readings + 1);
    EXPECT_TRUE(rig.gate->calls().back().readingPanes);
    // A fetch is checked by the remote-tracking branch; the reset test below looks at the
    // checkout's own head instead.
    EXPECT_EQ(rig.sandbox.head(app.path, "origin/main"), commit);
}

TEST_F(RowActions, FetchAndResetMovesACleanCheckoutOntoTheRemoteDefaultBranch) {
    load();
    auto commit = pushFromElsewhere();
    auto readings = rig.gate->count();
    await(model->fetchAndReset(row(app.path)));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "app: reset the checkout to `origin/main`");
    EXPECT_EQ(rig.sandbox.head(app.path), commit);
    EXPECT_EQ(rig.gate->count(), readings + 1);
}

TEST_F(RowActions, AFailedRemoteCallReportsTheServiceTextUnchangedAndDoesNotRefresh) {
    load();
    breakRemote();
    // Both actions have the same signature, so one body covers them through member pointers.
    for (auto action : {&DashboardModel::fetch, &DashboardModel::fetchAndReset}) {
        // Emptied for each action, or the second would find the first one's entry in the log.
        rig.errors.clear();
        auto readings = rig.gate->count();
        await(((*model).*action)(row(app.path)));
        ASSERT_EQ(rig.errors.entries().size(), 1u);
        const auto& entry = rig.errors.entries()[0];
        EXPECT_TRUE(entry.isError);
        EXPECT_FALSE(entry.message.empty());
        // The failure's own words, without the repository in front.
        EXPECT_FALSE(entry.message.starts_with("app: ")) << entry.message;
        EXPECT_EQ(rig.gate->count(), readings);
    }
}

TEST_F(RowActions, DeletingTheSelectedWorktreeClearsTheSelectionRemovesItAndRefreshesOnce) {
    auto path = rig.addWorktree(app, "topic", "topic");
    load();
    model->setSelection(row(path));
    std::vector<std::pair<bool, bool>> seen; // (being deleted, selected) at each change of the set
    // The end state cannot show in which order the mark and the selection changed, so both are
    // noted at each signal.
    QObject::connect(model.get(), &DashboardModel::deletingPathsChanged, [&] {
        seen.emplace_back(model->deletingPaths().contains(path), model->selection().has_value());
    });
    auto readings = rig.gate->count();
    await(model->deleteItem(row(path)));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(listed(path));
    EXPECT_FALSE(model->selection());
    EXPECT_TRUE(model->deletingPaths().empty());
    EXPECT_EQ(rig.gate->count(), readings + 1);
    // One change puts the path into the set, the other takes it out.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(true, true)); // marked first, then the selection goes
    EXPECT_EQ(seen[1], std::make_pair(false, false));
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(messages().empty()) << messages()[0];
}

TEST_F(RowActions, DeletingTheMainCheckoutReportsAboutTheRepositoryAndKeepsTheRow) {
    auto path = rig.addWorktree(app, "topic", "topic");
    load();
    model->setSelection(row(path));
    auto readings = rig.gate->count();
    // Refused by the deletion itself: the row, the files and the selection stay, and no reading
    // follows.
    await(model->deleteItem(row(app.path)));
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_TRUE(rig.errors.entries()[0].isError);
    EXPECT_TRUE(messages()[0].starts_with("app: ")) << messages()[0];
    EXPECT_NE(messages()[0].find("The main checkout cannot be deleted"), std::string::npos) << messages()[0];
    EXPECT_TRUE(listed(app.path));
    EXPECT_TRUE(std::filesystem::exists(app.path + "/README"));
    EXPECT_TRUE(model->deletingPaths().empty());
    EXPECT_EQ(model->selection()->worktree.path, path); // another row's selection stays
    EXPECT_EQ(rig.gate->count(), readings);
}

TEST_F(RowActions, DeletingAPlaceholderOnlyForgetsItsRow) {
    load();
    auto placeholder = rig.worktrees + "/.pending/app-1";
    // The folder really exists, so the check at the end can tell that deleting the row left the
    // disk alone.
    std::filesystem::create_directories(placeholder);
    auto groups = model->groups();
    WorktreeItem item;
    item.worktree = Worktree{"app", app.path, "topic", placeholder};
    groups[0].items.push_back(item);
    model->setGroups(groups);
    // A failure is stored under the placeholder's path and has to go with the row.
    model->setLaunchFailures({{placeholder, LaunchFailure{}}});
    auto readings = rig.gate->count();
    await(model->deleteItem(item));
    EXPECT_FALSE(listed(placeholder));
    EXPECT_TRUE(listed(app.path));
    EXPECT_TRUE(model->launchFailures().empty());
    EXPECT_TRUE(model->deletingPaths().empty());
    EXPECT_TRUE(std::filesystem::exists(placeholder)); // never removed from disk
    // The row is dropped from the model's groups directly, so no reading is needed to make it
    // disappear.
    EXPECT_EQ(rig.gate->count(), readings);
}

TEST_F(RowActions, MarkUnreadRefreshesWithTheRowUnreadAndMarksOnlyOnce) {
    auto path = rig.addWorktree(app, "topic", "topic");
    load();
    ASSERT_FALSE(row(path).hasUnread);
    for (int round = 1; round <= 2; ++round) {
        auto readings = rig.gate->count();
        // The row is looked up again in each round, so the second call gets one that is already
        // unread; it stays unread and still costs one reading.
        await(model->markUnread(row(path)));
        EXPECT_TRUE(row(path).hasUnread);
        EXPECT_EQ(rig.gate->count(), readings + 1);
    }
    EXPECT_TRUE(rig.errors.entries().empty());
}

TEST_F(RowActions, ForgettingKeepsEveryGroupAndDropsOnlyThePath) {
    RepositoryGroup first;
    first.repository = app;
    WorktreeItem a, b;
    a.worktree.path = "/w/a";
    b.worktree.path = "/w/b";
    first.items = {a, b};
    // Holds nothing but the forgotten row: the group has to remain, with an empty list.
    RepositoryGroup second;
    second.items = {b};
    auto forgotten = DashboardModel::forgetting("/w/b", {first, second});
    EXPECT_EQ(testing::rowPaths(forgotten), (std::vector<std::vector<std::string>>{{"/w/a"}, {}}));
    // A path that no group lists leaves everything equal to the input.
    EXPECT_EQ(DashboardModel::forgetting("/w/none", {first, second}),
              (std::vector<RepositoryGroup>{first, second}));
}

struct CleanUp : RowActions {};

TEST_F(CleanUp, ADirtyOrUnmergedWorktreeIsRefusedAndStays) {
    auto dirty = rig.addWorktree(app, "dirty", "dirty");
    // An untracked file is enough to make the worktree dirty.
    testing::writeFile(dirty + "/B", "uncommitted\n");
    auto unmerged = rig.addWorktree(app, "unmerged", "unmerged");
    // This commit exists only on the worktree's branch, so the default branch does not contain it,
    // while the worktree itself has no uncommitted change.
    rig.sandbox.commitFile(unmerged, "C", "c\n", "C");
    load();
    // The dirty row is selected to show that a refusal leaves the selection alone, unlike a
    // clean-up that goes through.
    model->setSelection(row(dirty));
    struct Case {
        std::string path;
        CleanupRefusal refusal;
    };
    for (const auto& [path, refusal] :
         {Case{dirty, CleanupRefusal::dirty}, Case{unmerged, CleanupRefusal::unmerged}}) {
        auto readings = rig.gate->count();
        auto answer = await(model->cleanUp(row(path)));
        EXPECT_EQ(answer, refusal) << path;
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_TRUE(model->deletingPaths().empty());
        EXPECT_EQ(rig.gate->count(), readings);
    }
    EXPECT_EQ(model->selection()->worktree.path, dirty);
}

TEST_F(CleanUp, AMergedWorktreeIsRemovedWithItsBranch) {
    // The branch gets no commit of its own, so the default branch already contains all of it and
    // it counts as merged.
    auto path = rig.addWorktree(app, "done", "done");
    load();
    model->setSelection(row(path));
    auto readings = rig.gate->count();
    auto answer = await(model->cleanUp(row(path)));
    // No value means that nothing was refused.
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(path));
    // `git branch --list` prints nothing for a branch that does not exist.
    EXPECT_EQ(rig.sandbox.git(app.path, {"branch", "--list", "done"}), "");
    EXPECT_FALSE(listed(path));
    EXPECT_FALSE(model->selection());
    EXPECT_TRUE(model->deletingPaths().empty());
    EXPECT_EQ(rig.gate->count(), readings + 1);
}

TEST_F(CleanUp, WithoutADefaultBranchNothingIsAskedAndTheAnswerIsUnmerged) {
    auto path = rig.addWorktree(app, "done", "done");
    load();
    auto groups = model->groups();
    // Only the model's group loses its default branch; the repository on disk keeps it. The answer
    // thus rests on what the model holds, and a refresh before the call could put the branch back.
    groups[0].defaultBranch = std::nullopt;
    model->setGroups(groups);
    auto answer = await(model->cleanUp(row(path)));
    EXPECT_EQ(answer, CleanupRefusal::unmerged);
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "Cannot tell whether done is merged: the repository has no default branch"});
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(CleanUp, AFailedCleanUpAnswersUnmergedAndKeepsTheFailureInTheLog) {
    auto path = rig.addWorktree(app, "done", "done");
    load();
    auto groups = model->groups();
    groups[0].defaultBranch = "no-such-branch"; // the service cannot read the base
    model->setGroups(groups);
    auto answer = await(model->cleanUp(row(path)));
    // A failure is answered like an unmerged branch, so the worktree stays on disk.
    EXPECT_EQ(answer, CleanupRefusal::unmerged);
    EXPECT_TRUE(std::filesystem::exists(path));
    for (const auto& entry : rig.errors.entries())
        EXPECT_TRUE(entry.isError) << entry.message;
    EXPECT_TRUE(model->deletingPaths().empty());
}

struct HostDirectories : RowActions {};

TEST_F(HostDirectories, AddFetchCheckOutAndPullThenForgetADirectory) {
    // A second clone of the same remote, outside the repository's own worktrees.
    auto host = rig.sandbox.cloneRepository(remote, "host");
    rig.sandbox.record(host.path); // as the user recorded it
    // Made after the recording, so the name `side` has to come from a later reading of the
    // directory.
    rig.sandbox.git(host.path, {"checkout", "-q", "-b", "side"});
    load();

    await(model->addHostDirectory(host.path, app));
    await(model->addHostDirectory(host.path, app)); // listed once only
    auto rows = testing::rowPaths(model->groups());
    // The directory becomes a row in the group of `app` and gets no group of its own.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::ranges::count(rows[0], host.path), 1);
    EXPECT_TRUE(row(host.path).worktree.isHostDirectory);
    // A host directory's facts are read while it is selected, in a reading of its repository.
    model->setSelection(row(host.path));
    // The repository is forced because it was read moments ago and the clock has not moved;
    // without the force it would not be due.
    await(model->refresh(app.path, true));
    EXPECT_EQ(row(host.path).worktree.branch, "side");

    auto commit = pushFromElsewhere();
    rig.errors.clear();
    auto readings = rig.gate->count();
    await(model->fetchHostDirectory(row(host.path)));
    EXPECT_EQ(messages(), std::vector<std::string>{"app: `side`: fetched"});
    EXPECT_EQ(rig.sandbox.head(host.path, "origin/main"), commit);
    EXPECT_EQ(rig.gate->count(), readings + 1);

    rig.errors.clear();
    await(model->checkoutAndPullDefault(row(host.path)));
    // The note names the branch the row had before.
    EXPECT_EQ(messages(), std::vector<std::string>{"app: `side`: checked out and pulled the default branch"});
    EXPECT_EQ(row(host.path).worktree.branch, "main");
    // The clone's `main` was still at the old commit, so matching the new one shows the pull as
    // well as the checkout.
    EXPECT_EQ(rig.sandbox.head(host.path), commit);

    await(model->forgetHostDirectory(row(host.path)));
    EXPECT_FALSE(model->selection());
    // Forced again, so that the directory's absence is confirmed by a fresh reading of its
    // repository and not just by the rows in memory.
    await(model->refresh(app.path, true));
    EXPECT_FALSE(listed(host.path));
    EXPECT_TRUE(std::filesystem::exists(host.path + "/README")); // only the listing ends
}

TEST_F(HostDirectories, AFailedCheckoutLeavesTheRowsAsTheyWere) {
    auto path = rig.addWorktree(app, "topic", "topic");
    load();
    // A copy of all groups, compared by value after the failed checkout.
    auto before = model->groups();
    auto readings = rig.gate->count();
    await(model->switchBranch("no-such-branch", row(path)));
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_TRUE(rig.errors.entries()[0].isError);
    EXPECT_EQ(model->groups(), before);
    EXPECT_EQ(rig.gate->count(), readings);

    // The new branch is checked out nowhere, which matters because git refuses to check out a
    // branch that another worktree holds.
    rig.sandbox.git(app.path, {"branch", "other"});
    rig.errors.clear();
    await(model->switchBranch("other", row(path)));
    // The note names the branch the row had when the action began, then the new one.
    EXPECT_EQ(messages(), std::vector<std::string>{"app: `topic`: checked out `other`"});
    EXPECT_EQ(row(path).worktree.branch, "other");
    EXPECT_EQ(rig.gate->count(), readings + 1);
}

TEST_F(HostDirectories, StackExclusionsRoundTripThroughTheStacksService) {
    auto path = rig.addWorktree(app, "topic", "topic");
    load();
    auto item = row(path);
    EXPECT_TRUE(model->excludedStackBranches(item).empty());
    model->setStackExclusion("b", true, item);
    model->setStackExclusion("a", true, item);
    // Added as b, then a, and returned in sorted order.
    EXPECT_EQ(model->excludedStackBranches(item), (std::vector<std::string>{"a", "b"}));
    model->setStackExclusion("b", false, item);
    EXPECT_EQ(model->excludedStackBranches(item), std::vector<std::string>{"a"});
}

struct Finder : RowActions {
    testing::GhStandIn gh;

    void loadWithGh() {
        auto service = rig.service();
        service.github = gh.client();
        model = rig.model(service);
        await(model->refresh(std::nullopt, true));
    }
};

TEST_F(Finder, StoredAnswersShowAtOnceAndAnEmptyAnswerKeepsThem) {
    gh.answer({"api", "user", "--cache", "1h", "--jq", ".login"}, "ann\n");
    gh.answer({"api", "user/orgs?per_page=100", "--cache", "1h", "--paginate", "--jq", ".[].login"},
              "acme\n");
    gh.answer({"repo", "list", "acme", "*", "*", "*", "*", "*", "*"}, "acme/app\nacme/web\n");
    loadWithGh();
    // Before the first question nothing is stored, so a caller has no names to show yet.
    EXPECT_TRUE(model->cachedOrganisations().empty());
    // The user's own login comes first, followed by the organisations; no failure is attached.
    EXPECT_EQ(await(model->organisations()), (OwnerListing{{"ann", "acme"}, std::nullopt}));
    EXPECT_EQ(await(model->repositories("acme")), (OwnerListing{{"acme/app", "acme/web"}, std::nullopt}));
    EXPECT_EQ(model->cachedOrganisations(), (std::vector<std::string>{"ann", "acme"}));
    EXPECT_EQ(model->cachedRepositories("acme"), (std::vector<std::string>{"acme/app", "acme/web"}));

    // GitHub now answers nothing: the stored lists stand, with the reason, and an owner never listed
    // stores nothing.
    auto offline = rig.model(); // its GitHub client refuses every run
    // This model is new but shares the rig's store, so the names it returns come from there and
    // not from the first model's memory.
    auto owners = await(offline->organisations());
    EXPECT_EQ(owners.names, (std::vector<std::string>{"ann", "acme"}));
    EXPECT_TRUE(owners.failure);
    EXPECT_EQ(await(offline->repositories("acme")).names, (std::vector<std::string>{"acme/app", "acme/web"}));
    EXPECT_TRUE(await(offline->repositories("nobody")).names.empty());
    // Had the failed question been stored, an empty list would pass for a known answer later.
    EXPECT_FALSE(rig.store.load().ownerRepositories.contains("nobody"));
}

TEST_F(Finder, AListedRepositoryIsRevealedAndSelectedWithoutAClone) {
    // The user recorded the repository's origin on GitHub.
    rig.sandbox.git(app.path, {"remote", "set-url", "origin", "https://github.com/Owner/App.git"});
    // `SetUp` recorded the repository with the bare remote as its origin. That record is removed
    // so that the next one is made with the GitHub address.
    RepositoryMirror::remove(MirrorSettings{}, app.path);
    rig.sandbox.record(app.path);
    loadWithGh();
    // Owner and name are taken from the origin's address, without the `.git` ending.
    ASSERT_EQ(model->groups()[0].repository.fullName, std::optional<std::string>("Owner/App"));
    // The stored value lists one path per line. Revealing the row takes out the line for `app` and
    // keeps `/else`, or the selected row would stay in a collapsed group.
    rig.defaults->set(DashboardModel::collapsedRepositoriesKey, "/else\n" + app.path + "\n");
    model->setShowsRepositoryFinder(true);
    // Written in lower case although the repository is listed as `Owner/App`: the match ignores
    // case.
    await(model->openRepository("owner/app"));
    ASSERT_TRUE(model->selection());
    EXPECT_EQ(model->selection()->worktree.path, app.path);
    EXPECT_FALSE(model->showsRepositoryFinder());
    EXPECT_EQ(rig.defaults->string(DashboardModel::collapsedRepositoriesKey),
              std::optional<std::string>("/else"));
    // No `gh` run at all shows that the listed checkout was used and nothing was cloned.
    EXPECT_TRUE(gh.runs().empty());
}

TEST_F(Finder, AnUnlistedRepositoryIsClonedWithTheRecordedWords) {
    auto web = rig.sandbox.githubRepository("acme/web");
    gh.answer(testing::GhStandIn::cloneQuestion("acme/web"), "acme/web\n");
    loadWithGh();
    model->setShowsRepositoryFinder(true);
    // Left over from an earlier attempt; opening a repository has to clear it.
    model->setScreenError("old");
    std::vector<std::optional<std::string>> statuses;
    QObject::connect(model.get(), &DashboardModel::statusChanged,
                     [&] { statuses.push_back(model->status()); });
    await(model->openRepository("acme/web"));
    ASSERT_FALSE(gh.runs().empty());
    EXPECT_EQ(gh.runs()[0].arguments, testing::GhStandIn::cloneQuestion("acme/web"));
    // The clone's folder takes the part after the slash, so `acme/web` lands in `web`.
    EXPECT_EQ(rig.sandbox.head(rig.repositories + "/web"), rig.sandbox.head(web));
    // The status is set once when the clone starts and cleared once when it ends; the log keeps
    // the line.
    EXPECT_EQ(statuses, (std::vector<std::optional<std::string>>{"Cloning acme/web\u2026", std::nullopt}));
    EXPECT_EQ(messages(), std::vector<std::string>{"Cloning acme/web\u2026"});
    EXPECT_FALSE(model->screenError());
    EXPECT_FALSE(model->showsRepositoryFinder());
}

TEST_F(Finder, AFailedCloneKeepsTheFinderOpenWithTheFailureLine) {
    gh.answer(testing::GhStandIn::cloneQuestion("acme/web"), "", 1,
              "GraphQL: Could not resolve to a Repository");
    loadWithGh();
    model->setShowsRepositoryFinder(true);
    await(model->openRepository("acme/web"));
    ASSERT_TRUE(model->screenError());
    EXPECT_TRUE(model->screenError()->starts_with("Cloning acme/web failed: ")) << *model->screenError();
    // The status is cleared after a failure too, so the screen does not go on announcing a clone.
    EXPECT_FALSE(model->status());
    EXPECT_TRUE(model->showsRepositoryFinder());
    // First the note that cloning began, then the failure.
    ASSERT_EQ(rig.errors.entries().size(), 2u);
    EXPECT_TRUE(rig.errors.entries()[1].isError);
    // The log holds the bare failure, while the screen puts the repository's name in front of the
    // same words.
    EXPECT_EQ("Cloning acme/web failed: " + rig.errors.entries()[1].message, *model->screenError());
}

} // namespace
} // namespace corvanta
