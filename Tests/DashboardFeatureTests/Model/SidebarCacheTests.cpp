// The sidebar snapshot in the state document: restored at start before any reading, rewritten by every
// reading pass without placeholder rows.

#include "CorvantaData/Platform/AppSettings.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::processEventsUntil;

// Checks both directions of the sidebar snapshot: what a new model restores from the state
// document, and what a reading pass writes back to it. Store and settings are seeded before
// rig.model(), because the model restores its rows, stacks and selection while it is being made.
// Reading passes are run with refresh and awaited, and finishWrites comes before the store is
// loaded again, so that the snapshot is on disk by then. This helper fills in branch and path and
// leaves the other fields at their defaults.
CachedWorktree cachedRow(std::string branch, std::string path) {
    CachedWorktree row;
    row.branch = std::move(branch);
    row.path = std::move(path);
    return row;
}

// Flattens the groups in their order, so that one list checks both the order of the groups and
// that of the rows within them.
std::vector<std::string> branchesOf(const std::vector<RepositoryGroup>& groups) {
    std::vector<std::string> branches;
    for (const auto& group : groups)
        for (const auto& item : group.items)
            branches.push_back(item.worktree.branch);
    return branches;
}

TEST(SidebarCache, AStartShowsTheCachedRowsBeforeTheFirstReadingEnds) {
    testing::DashboardRig rig;
    auto alpha = rig.makeRepository("alpha");
    auto topic = rig.addWorktree(alpha, "topic", "topic");

    auto stacked = cachedRow("topic", topic);
    stacked.isDirty = true;
    stacked.aheadOfDefault = 2;
    stacked.behindUpstream = 1;
    stacked.lastActivityAt = 1'699'999'000;
    stacked.hasSession = true;
    stacked.stackBase = "main";
    stacked.stackBranches = {"base-work", "topic"};
    stacked.stackCheckedOut = "topic";
    auto halfStack = cachedRow("loose", "/worktrees/beta/loose");
    halfStack.stackBase = "main"; // no checked-out branch: no stack
    // beta exists in the snapshot alone, with no folder on disk, so it tells restored rows from
    // read ones.
    rig.store.update([&](AppMetadata& record) {
        record.cachedSidebar = {
            CachedRepository{
                "alpha", "acme/alpha", "main", alpha.path, {cachedRow("main", alpha.path), stacked}},
            CachedRepository{"beta", std::nullopt, std::nullopt, "/repos/beta", {halfStack}}};
    });
    // Both settings have to be there before the model is made: the path picks the restored
    // selection, and 90 is the delay behind the restored stack's due date below.
    rig.defaults->set(SessionService::selectedWorktreeKey, UserDefaults::Value(topic));
    rig.defaults->set(AppSettings::stackIntervalKey, UserDefaults::Value(90));

    // With the gate shut no reading can finish, so what the model shows up to gate->open() comes
    // from the snapshot.
    rig.gate->close();
    auto model = rig.model();
    EXPECT_EQ(testing::rowPaths(model->groups()),
              (std::vector<std::vector<std::string>>{{alpha.path, topic}, {"/worktrees/beta/loose"}}));
    const auto& group = model->groups()[0];
    EXPECT_EQ(group.repository, (Repository{"alpha", alpha.path, "acme/alpha"}));
    EXPECT_EQ(group.defaultBranch, "main");
    const auto& restored = group.items[1];
    EXPECT_EQ(restored.worktree, (Worktree{"alpha", alpha.path, "topic", topic, false}));
    EXPECT_TRUE(restored.isDirty);
    EXPECT_EQ(restored.aheadOfDefault, 2);
    EXPECT_EQ(restored.behindUpstream, 1);
    EXPECT_EQ(restored.lastActivityAt, 1'699'999'000);
    EXPECT_FALSE(restored.session) << "only a reading knows sessions";
    EXPECT_FALSE(restored.hasUnread);
    // The cached hasSession is not restored as a session but as a wait for one, held by path in
    // awaitedSessions until the first reading ends.
    EXPECT_TRUE(model->isAwaitingSession(restored));
    EXPECT_EQ(model->awaitedSessions(), std::set<std::string>{topic});
    EXPECT_EQ(model->derivedStacks(), (std::map<std::string, BranchStack>{
                                          {topic, BranchStack{"main", {"base-work", "topic"}, "topic"}}}));
    // A restored stack is not due at once: it gets the clock's time plus the 90 seconds set above.
    // The loose row has no stack and so no date either.
    EXPECT_EQ(model->nextStackDerivation(), (std::map<std::string, Date>{{topic, rig.clock.now.adding(90)}}));
    EXPECT_TRUE(model->hasLoaded());
    ASSERT_TRUE(model->selection());
    EXPECT_EQ(model->selection()->worktree.path, topic);
    EXPECT_TRUE(model->hasRestoredSelection());

    // The first reading is held: the cached rows stand meanwhile.
    auto reading = model->refresh(std::nullopt, true);
    // Waits until the reading has reached the gate; without this the two checks below could run
    // before it began and would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return rig.gate->waiting() == 1; }));
    EXPECT_EQ(model->groups().size(), 2u);
    EXPECT_TRUE(model->isAwaitingSession(restored));

    // The gate has to open before the await, since a held reading would not end.
    rig.gate->open();
    await(std::move(reading));
    EXPECT_TRUE(model->awaitedSessions().empty());
    // beta's folder never existed: the reading drops it, and the snapshot follows.
    EXPECT_EQ(testing::rowPaths(model->groups()),
              (std::vector<std::vector<std::string>>{{alpha.path, topic}}));
    model->finishWrites();
    auto snapshot = rig.store.load().cachedSidebar;
    ASSERT_EQ(snapshot.size(), 1u);
    ASSERT_EQ(snapshot[0].worktrees.size(), 2u);
    // base-work stands in the cached stack but is not a branch this test makes, so finding it here
    // shows that the restored stack was carried over. The clock has not moved, so its 90 seconds
    // are not up.
    EXPECT_EQ(snapshot[0].worktrees[1].stackBranches, (std::vector<std::string>{"base-work", "topic"}))
        << "the restored stack is kept until derived again";
    // The seeded true gives way to what the reading found, which is no session for this row.
    EXPECT_FALSE(snapshot[0].worktrees[1].hasSession);
}

// hasLoaded follows the groups, not the rows: gamma without worktrees counts as loaded, while a
// missing, empty or undecodable snapshot does not. A selection comes back when the remembered path
// matches a cached row, and hasRestoredSelection is true in just those cases.
TEST(SidebarCache, RestoringAsATable) {
    struct Case {
        const char* name;
        std::optional<std::string> document; // raw text of the state document; none: no document
        // Saved through the store, unlike document, which is written raw so that a malformed
        // snapshot can be tried. No case fills both.
        std::vector<CachedRepository> cached;
        std::optional<std::string> remembered;
        std::vector<std::string> branches;
        bool loaded;
        std::optional<std::string> selectedBranch;
        bool restoredSelection;
    };
    // The rows first and second share the path /w/same across two groups, so the path alone cannot
    // tell them apart and the order of the groups has to decide.
    auto one = CachedRepository{"alpha",
                                std::nullopt,
                                std::nullopt,
                                "/r/alpha",
                                {cachedRow("main", "/r/alpha"), cachedRow("first", "/w/same")}};
    auto two = CachedRepository{"beta",
                                std::nullopt,
                                std::nullopt,
                                "/r/beta",
                                {cachedRow("second", "/w/same"), cachedRow("later", "/w/later")}};
    std::vector<Case> cases{
        {"no document", std::nullopt, {}, "/w/same", {}, false, std::nullopt, false},
        {"a snapshot that no longer decodes starts with no rows",
         R"({"cachedSidebar":[{"name":"n"}],"prompts":{"s":"p"}})",
         {},
         "/w/same",
         {},
         false,
         std::nullopt,
         false},
        {"an empty snapshot", R"({"cachedSidebar":[]})", {}, "/w/same", {}, false, std::nullopt, false},
        {"no remembered row",
         std::nullopt,
         {one, two},
         std::nullopt,
         {"main", "first", "second", "later"},
         true,
         std::nullopt,
         false},
        {"a remembered row that is gone",
         std::nullopt,
         {one, two},
         "/w/gone",
         {"main", "first", "second", "later"},
         true,
         std::nullopt,
         false},
        {"a match in a later group",
         std::nullopt,
         {one, two},
         "/w/later",
         {"main", "first", "second", "later"},
         true,
         "later",
         true},
        {"two rows with the path: the first in group order",
         std::nullopt,
         {one, two},
         "/w/same",
         {"main", "first", "second", "later"},
         true,
         "first",
         true},
        {"a group without rows still counts as shown",
         std::nullopt,
         {CachedRepository{"gamma", std::nullopt, std::nullopt, "/r/gamma", {}}},
         std::nullopt,
         {},
         true,
         std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that neither a document nor a remembered path is left over
        // from the case before.
        testing::DashboardRig rig;
        if (c.document)
            testing::writeFile(rig.paths.metadataFile, *c.document);
        // Skipped for an empty list, because an update would touch the raw document just written,
        // or create one where the case needs none.
        if (!c.cached.empty())
            rig.store.update([&](AppMetadata& record) { record.cachedSidebar = c.cached; });
        if (c.remembered)
            rig.defaults->set(SessionService::selectedWorktreeKey, UserDefaults::Value(*c.remembered));
        auto model = rig.model();
        EXPECT_EQ(branchesOf(model->groups()), c.branches);
        EXPECT_EQ(model->groups().size(), c.cached.size());
        EXPECT_EQ(model->hasLoaded(), c.loaded);
        EXPECT_EQ(model->selection() ? std::optional(model->selection()->worktree.branch) : std::nullopt,
                  c.selectedBranch);
        EXPECT_EQ(model->hasRestoredSelection(), c.restoredSelection);
        // These cached rows leave hasSession at its default, so none of them starts a wait.
        EXPECT_TRUE(model->awaitedSessions().empty());
        model->finishWrites();
    }
}

TEST(SidebarCache, EveryReadingRewritesTheSnapshotWithoutPlaceholders) {
    testing::DashboardRig rig;
    auto alpha = rig.makeRepository("alpha");
    auto topic = rig.addWorktree(alpha, "topic", "topic");
    auto model = rig.model();
    await(model->refresh(std::nullopt, false));

    // A failed launch keeps its placeholder row on screen, never in the snapshot.
    auto placeholder = alpha.path + "/.pending/fix the login";
    // A copy is edited and handed back with the placeholder as its last item. The placeholder's
    // path lies under the repository, but no folder is made for it.
    auto groups = model->groups();
    groups[0].items.push_back(WorktreeItem{Worktree{"alpha", alpha.path, "fix-the-login", placeholder}});
    model->setGroups(groups);
    // The failure is stored under the same path as the row. The next reading finds no worktree
    // there, and this entry is what keeps the row.
    model->setLaunchFailures({{placeholder, LaunchFailure{"no agent", {}}}});
    // The map holds topic alone, so in the snapshot below the main row has no checked-out branch,
    // while topic has all three stack fields.
    model->setDerivedStacks({{topic, BranchStack{"main", {"topic"}, "topic"}}});
    await(model->refresh(std::nullopt, false));
    // This has to hold first: had the reading dropped the placeholder from the screen, its absence
    // from the snapshot would prove nothing.
    ASSERT_EQ(testing::rowPaths(model->groups()),
              (std::vector<std::vector<std::string>>{{alpha.path, topic, placeholder}}));

    model->finishWrites();
    auto snapshot = rig.store.load().cachedSidebar;
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].name, "alpha");
    EXPECT_EQ(snapshot[0].path, alpha.path);
    ASSERT_EQ(snapshot[0].worktrees.size(), 2u);
    EXPECT_EQ(snapshot[0].worktrees[0].path, alpha.path);
    EXPECT_EQ(snapshot[0].worktrees[0].stackCheckedOut, std::nullopt);
    const auto& row = snapshot[0].worktrees[1];
    EXPECT_EQ(row.path, topic);
    EXPECT_EQ(row.branch, "topic");
    EXPECT_EQ(row.stackBase, "main");
    EXPECT_EQ(row.stackBranches, std::vector<std::string>{"topic"});
    EXPECT_EQ(row.stackCheckedOut, "topic");

    // The next start restores exactly what was shown, minus the placeholder.
    auto next = rig.model();
    EXPECT_EQ(testing::rowPaths(next->groups()),
              (std::vector<std::vector<std::string>>{{alpha.path, topic}}));
    next->finishWrites();
}

} // namespace
} // namespace corvanta
