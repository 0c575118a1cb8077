// The selection rules, the covering panes and the new-session queries, on a real session service and
// state document; the rows are made by hand, since no rule here reads git.

#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;

// Drives a DashboardModel through its setters and queries, then reads the outcome from the model,
// from the defaults key holding the remembered row, and from the record in the store. The model's
// writes may still be under way when a setter returns, so finishWrites comes before the store is
// read for them. Most tests use these paths as bare strings with no folder behind them; the one
// about reading passes makes a real repository and worktrees.
const std::string alpha = "/repos/alpha";
const std::string beta = "/repos/beta";
const std::string topic = "/worktrees/alpha/topic";
const std::string placeholder = alpha + "/.pending/fix the login";
// A value no selection in these tests would write, so finding it afterwards proves that the key
// was left alone.
const std::string sentinel = "remembered before";

WorktreeItem row(const std::string& repository, const std::string& path, bool unread = false) {
    WorktreeItem item;
    // The repository name is what follows the last slash: in "/repos/alpha" that slash is at 6, so
    // the name starts at 7. The branch is "main" for each row, which leaves the path to tell rows
    // apart.
    item.worktree = Worktree{repository.substr(repository.rfind('/') + 1), repository, "main", path};
    item.hasUnread = unread;
    return item;
}

// alpha: main, topic (unread), its placeholder; beta: main (unread) and the topic path again (unread).
std::vector<RepositoryGroup> fixtureGroups() {
    // The topic row appears in both groups, and beta's copy still names alpha as its repository.
    // That shows whether clearing an unread mark reaches each copy of a path, and which group
    // counts as the row's own.
    return {RepositoryGroup{Repository{"alpha", alpha},
                            {row(alpha, alpha), row(alpha, topic, true), row(alpha, placeholder)}},
            RepositoryGroup{Repository{"beta", beta}, {row(beta, beta, true), row(alpha, topic, true)}}};
}

// Lists the unread rows by path, adding " (beta)" outside the first group. Without the suffix the
// two topic rows would collapse into one entry of the set.
std::set<std::string> unreadPaths(const std::vector<RepositoryGroup>& groups) {
    std::set<std::string> paths;
    // The loop must go by reference, because the first group is recognised by its address; a copy
    // would never match.
    for (const auto& group : groups)
        for (const auto& item : group.items)
            if (item.hasUnread)
                paths.insert(item.worktree.path + (&group == &groups.front() ? "" : " (beta)"));
    return paths;
}

struct Selection : ::testing::Test {
    // Declared before the model, which is made from it and so is also destroyed before it.
    testing::DashboardRig rig;
    std::unique_ptr<DashboardModel> model = rig.model();

    // Waits for outstanding writes, then returns the paths alone, since the dates differ from run
    // to run.
    std::set<std::string> seen() {
        model->finishWrites();
        std::set<std::string> paths;
        for (const auto& [path, date] : rig.store.load().seenAt)
            paths.insert(path);
        return paths;
    }
    std::optional<std::string> remembered() const {
        return rig.defaults->string(SessionService::selectedWorktreeKey);
    }
};

TEST_F(Selection, TheRulesAsATable) {
    // before is selected while the case is set up, chosen is the selection under test, and the
    // remaining fields are the state expected afterwards.
    struct Case {
        const char* name;
        std::optional<WorktreeItem> before;
        std::optional<WorktreeItem> chosen;
        std::string remembered;
        std::set<std::string> seen;
        std::set<std::string> unread;
        std::set<std::string> forces;
    };
    // Same path as the plain topic row but a different value. The model must take over the new
    // copy and still not treat it as a new selection.
    auto freshTopic = row(alpha, topic);
    freshTopic.isDirty = true;
    // The fixture's three unread rows as unreadPaths spells them. Choosing topic removes two and
    // leaves beta's; choosing beta removes one and leaves both topic rows.
    std::set<std::string> allUnread{topic, beta + " (beta)", topic + " (beta)"};
    std::vector<Case> cases{
        {"a new row: remembered, seen, unread gone on every row of its path, its repository forced",
         std::nullopt,
         row(alpha, topic),
         topic,
         {topic},
         {beta + " (beta)"},
         {alpha}},
        {"the same path again, a fresh copy: nothing written, nothing forced",
         row(alpha, topic),
         freshTopic,
         sentinel,
         {},
         allUnread,
         {}},
        {"another row", row(alpha, topic), row(beta, beta), beta, {beta}, {topic, topic + " (beta)"}, {beta}},
        {"a placeholder is never remembered, but seen and forced",
         std::nullopt,
         row(alpha, placeholder),
         sentinel,
         {placeholder},
         allUnread,
         {alpha}},
        {"deselecting changes nothing else", row(alpha, topic), std::nullopt, sentinel, {}, allUnread, {}},
        {"a row no group lists any more is still a new selection",
         std::nullopt,
         row(beta, "/gone/row"),
         "/gone/row",
         {"/gone/row"},
         allUnread,
         {beta}},
        {"a host directory is a row like any other",
         std::nullopt,
         WorktreeItem{Worktree{"beta", beta, "", "/home/ann/notes", true}},
         "/home/ann/notes",
         {"/home/ann/notes"},
         allUnread,
         {beta}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case keeps selections, seen dates and forces of one case out of the
        // next.
        testing::DashboardRig caseRig;
        auto caseModel = caseRig.model();
        caseModel->setGroups(fixtureGroups());
        // This is itself a selection, with the same side effects as the one under test, so the
        // lines below undo them.
        caseModel->setSelection(c.before);
        // Must come before the reset, or a late write could put back the seen date that is about
        // to be cleared.
        caseModel->finishWrites();
        caseRig.store.update([](AppMetadata& record) { record.seenAt.clear(); });
        caseRig.defaults->set(SessionService::selectedWorktreeKey, UserDefaults::Value(sentinel));
        caseModel->setPendingForces({});
        // Puts back the unread marks that selecting the earlier row took away.
        caseModel->setGroups(fixtureGroups());

        caseModel->setSelection(c.chosen);
        caseModel->finishWrites();
        // Compares the whole item, so the repeated topic case also proves that the dirty copy
        // replaced the old one.
        EXPECT_EQ(caseModel->selection(), c.chosen);
        EXPECT_EQ(caseRig.defaults->string(SessionService::selectedWorktreeKey), c.remembered);
        std::set<std::string> seenPaths;
        for (const auto& [path, date] : caseRig.store.load().seenAt)
            seenPaths.insert(path);
        EXPECT_EQ(seenPaths, c.seen);
        EXPECT_EQ(unreadPaths(caseModel->groups()), c.unread);
        EXPECT_EQ(caseModel->pendingForces(), c.forces);
    }
}

TEST_F(Selection, SeenClearsTheStoredUnreadMarkOfTheRow) {
    // Marks kept in the store, separate from the hasUnread flags on the rows. Two are stored so
    // that the test can see beta's survive.
    rig.store.update([](AppMetadata& record) { record.unreadMarks = {topic, beta}; });
    model->setGroups(fixtureGroups());
    model->select(row(alpha, topic));
    // Calling seen() also finishes the writes, which the next check relies on when it loads the
    // store.
    EXPECT_EQ(seen(), std::set<std::string>{topic});
    EXPECT_EQ(rig.store.load().unreadMarks, std::vector<std::string>{beta});
}

TEST_F(Selection, ReadingPassesRepointOrDropTheSelection) {
    // Real rows: the reading's own fix-up decides what stays selected.
    auto repository = rig.makeRepository("alpha");
    auto worktree = rig.addWorktree(repository, "topic", "topic");
    auto other = rig.addWorktree(repository, "other", "other");

    // A null before means the case ends after the first reading. Otherwise the function runs and a
    // second reading follows, and selected is the path expected at the end.
    struct Case {
        const char* name;
        std::optional<std::string> remembered;
        std::function<void(DashboardModel&)> before; // after a first reading
        std::optional<std::string> selected;
    };
    auto placeholderRow = row(repository.path, repository.path + "/.pending/start it");
    // The cases share one repository, and the removal case deletes other for good, so no later
    // case may count on that worktree.
    std::vector<Case> cases{
        {"the remembered row is selected by the first reading", worktree, nullptr, worktree},
        {"a remembered row that is gone selects nothing", rig.worktrees + "/alpha/gone", nullptr,
         std::nullopt},
        {"a remembered placeholder path that no row shows selects nothing", placeholderRow.worktree.path,
         nullptr, std::nullopt},
        {"a selected row whose folder went is dropped", std::nullopt,
         [&](DashboardModel& model) {
             // Selects the row the reading produced; a first reading must have listed other for
             // the search to find it.
             model.select(
                 *std::find_if(model.groups()[0].items.begin(), model.groups()[0].items.end(),
                               [&](const WorktreeItem& item) { return item.worktree.path == other; }));
             // The selection still points at the removed folder here; the second reading is what
             // drops it.
             rig.sandbox.git(repository.path, {"worktree", "remove", "--force", other});
         },
         std::nullopt},
        {"a selected placeholder stays selected", std::nullopt,
         [&](DashboardModel& model) { model.setSelection(placeholderRow); }, placeholderRow.worktree.path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig is shared between the cases, so whatever an earlier model cached for the sidebar
        // is cleared before the next one starts.
        rig.store.update([](AppMetadata& record) { record.cachedSidebar.clear(); });
        // The key is set or removed before the model exists, because its first reading is what
        // restores the remembered row.
        if (c.remembered)
            rig.defaults->set(SessionService::selectedWorktreeKey, UserDefaults::Value(*c.remembered));
        else
            rig.defaults->remove(SessionService::selectedWorktreeKey);
        auto caseModel = rig.model();
        await(caseModel->refresh(std::nullopt, false));
        if (c.before) {
            c.before(*caseModel);
            await(caseModel->refresh(repository.path, false));
        }
        // Restoring counts as done even when the remembered path matched no row, or when none was
        // remembered.
        EXPECT_TRUE(caseModel->hasRestoredSelection());
        EXPECT_EQ(caseModel->selection() ? std::optional(caseModel->selection()->worktree.path)
                                         : std::nullopt,
                  c.selected);
        caseModel->finishWrites();
    }
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(Selection, TheCoveringPanesExcludeEachOther) {
    struct Case {
        const char* name;
        // No case starts with both panes shown, since the setters used to prepare it already
        // exclude each other.
        bool newSession, finder;                     // shown before
        std::function<void(DashboardModel&)> action; // what the user does
        bool newSessionAfter, finderAfter;
        std::optional<std::string> selected;
    };
    std::vector<Case> cases{
        {"the new-session pane closes the finder", false, true, [](auto& m) { m.setShowsNewSession(true); },
         true, false, std::nullopt},
        {"the finder closes the new-session pane", true, false,
         [](auto& m) { m.setShowsRepositoryFinder(true); }, false, true, std::nullopt},
        {"hiding the new-session pane leaves the finder", false, true,
         [](auto& m) { m.setShowsNewSession(false); }, false, true, std::nullopt},
        {"hiding the finder leaves the new-session pane", true, false,
         [](auto& m) { m.setShowsRepositoryFinder(false); }, true, false, std::nullopt},
        {"picking a row closes both", false, true, [](auto& m) { m.select(row(alpha, topic)); }, false, false,
         topic},
        {"the main checkout leaves the panes as they are", true, false,
         [](auto& m) {
             // Ends on the row whose path is the repository's own. Unlike select, this leaves an
             // open pane open.
             m.selectMainCheckout(Repository{"beta", beta});
         },
         true, false, beta},
        {"a repository without rows selects nothing", false, false,
         [](auto& m) {
             // No group lists gamma, so there is no row to select.
             m.selectMainCheckout(Repository{"gamma", "/repos/gamma"});
         },
         false, false, std::nullopt},
        {"no repository selects nothing", false, false, [](auto& m) { m.selectMainCheckout(std::nullopt); },
         false, false, std::nullopt},
        {"a new session over the finder selects the main checkout", false, true,
         [](auto& m) {
             // Selecting a row normally closes both panes, yet here the new-session pane must end
             // up open with alpha's main checkout selected.
             m.openNewSession(Repository{"alpha", alpha}, std::string("develop"));
         },
         true, false, alpha},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::DashboardRig caseRig;
        auto caseModel = caseRig.model();
        caseModel->setGroups(fixtureGroups());
        // Hiding a pane leaves the other alone, so these two calls give the wanted start: true
        // then false keeps the new-session pane, false then true shows the finder.
        caseModel->setShowsNewSession(c.newSession);
        caseModel->setShowsRepositoryFinder(c.finder);
        c.action(*caseModel);
        EXPECT_EQ(caseModel->showsNewSession(), c.newSessionAfter);
        EXPECT_EQ(caseModel->showsRepositoryFinder(), c.finderAfter);
        // States the rule itself, apart from the table, so a wrong expectation in a row cannot
        // hide both panes being open.
        EXPECT_FALSE(caseModel->showsNewSession() && caseModel->showsRepositoryFinder());
        EXPECT_EQ(caseModel->selection() ? std::optional(caseModel->selection()->worktree.path)
                                         : std::nullopt,
                  c.selected);
        caseModel->finishWrites();
    }
}

TEST_F(Selection, ANewSessionForARepositoryWithoutRowsOpensThePaneAndKeepsTheSelection) {
    model->setGroups(fixtureGroups());
    model->select(row(alpha, topic));
    // Gamma has no main checkout to move to, so the earlier selection has to survive while the
    // pane still opens for gamma.
    model->openNewSession(Repository{"gamma", "/repos/gamma"}, std::nullopt);
    EXPECT_TRUE(model->showsNewSession());
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(model->newSessionRepository(), (Repository{"gamma", "/repos/gamma"}));
    EXPECT_EQ(model->newSessionBase(), std::nullopt);
    EXPECT_EQ(model->selection()->worktree.path, topic);
    // Closing the pane keeps what it was opened with.
    model->setShowsNewSession(false);
    EXPECT_EQ(model->newSessionRepository(), (Repository{"gamma", "/repos/gamma"}));
}

TEST_F(Selection, RevealingExpandsOnlyTheRowsRepository) {
    model->setGroups(fixtureGroups());
    // The collapsed repositories are stored as one string with a path per line. This one holds an
    // empty line and alpha twice, so removing just the first match would not be enough.
    rig.defaults->set(DashboardModel::collapsedRepositoriesKey,
                      UserDefaults::Value("/repos/zeta\n\n" + alpha + "\n" + beta + "\n" + alpha));
    // The group listing the row first is alpha's: alpha's lines go, and the empty one with them.
    model->reveal(row(alpha, topic));
    // Beta stays collapsed although it also lists a row with the topic path.
    EXPECT_EQ(rig.defaults->string(DashboardModel::collapsedRepositoriesKey), "/repos/zeta\n" + beta);
    EXPECT_EQ(model->selection()->worktree.path, topic);

    // An expanded repository writes nothing.
    rig.defaults->set(DashboardModel::collapsedRepositoriesKey, UserDefaults::Value(beta));
    int writes = 0;
    // Registered after the value was set above, so the count covers what reveal writes and not the
    // test's own preparation.
    auto observation = rig.defaults->observe(DashboardModel::collapsedRepositoriesKey,
                                             [&](const std::string&) { ++writes; });
    model->reveal(row(alpha, alpha));
    EXPECT_EQ(writes, 0);
}

TEST_F(Selection, AwaitedSessionsAreAskedByPath) {
    model->setAwaitedSessions({topic});
    // The row is newly built and was never handed to the model; its path alone makes it match.
    EXPECT_TRUE(model->isAwaitingSession(row(alpha, topic)));
    EXPECT_FALSE(model->isAwaitingSession(row(alpha, alpha)));
}

TEST_F(Selection, LaunchChoicesPreferDiscoveredModels) {
    auto own = model->service().launchChoices(AgentKind::codexCLI);
    // Checked first because front() below is undefined on an empty list.
    ASSERT_FALSE(own.models.empty());

    // With nothing discovered, the models and efforts are the service's own and the default is the
    // first of those models.
    auto plain = model->launchChoices(AgentKind::codexCLI);
    EXPECT_EQ(plain.models, own.models);
    EXPECT_EQ(plain.efforts, own.efforts);
    EXPECT_EQ(plain.defaultModel, own.models.front());
    EXPECT_EQ(plain.version, std::nullopt);
    EXPECT_TRUE(plain.names.empty());

    // Models, display names and versions arrive through separate setters, each keyed by agent, and
    // launchChoices joins them into one answer.
    model->setDiscoveredModels({{AgentKind::codexCLI, {"gpt-x", "gpt-y"}}});
    model->setModelNames({{AgentKind::codexCLI, {{"gpt-x", "GPT X"}}}});
    model->setInstalledVersions({{AgentKind::codexCLI, "0.46.0"}});
    auto discovered = model->launchChoices(AgentKind::codexCLI);
    EXPECT_EQ(discovered.models, (std::vector<std::string>{"gpt-x", "gpt-y"}));
    // The default follows the list in use, so it is now the first discovered model.
    EXPECT_EQ(discovered.defaultModel, "gpt-x");
    // Discovery replaces the models but not the efforts, which still come from the service.
    EXPECT_EQ(discovered.efforts, own.efforts);
    EXPECT_EQ(discovered.names, (std::map<std::string, std::string>{{"gpt-x", "GPT X"}}));
    EXPECT_EQ(discovered.version, "0.46.0");
    // The other agent is untouched.
    EXPECT_EQ(model->launchChoices(AgentKind::claudeCode).models,
              model->service().launchChoices(AgentKind::claudeCode).models);

    // A tool that said it offers nothing offers nothing, not its built-in list.
    model->setDiscoveredModels({{AgentKind::codexCLI, {}}});
    auto empty = model->launchChoices(AgentKind::codexCLI);
    EXPECT_TRUE(empty.models.empty());
    // An entry with an empty list differs from having no entry: the models stay empty, yet the
    // default still falls back to the service's first model.
    EXPECT_EQ(empty.defaultModel, own.models.front());
}

TEST_F(Selection, FailedGitHubReadsFallBackOrGiveNothing) {
    // No origin is recorded for these repositories: nothing is asked of GitHub, and every read fails.
    std::vector<IssueSummary> stored{{12, "Crash on start"}, {14, "Typo"}};
    // Issues are stored for alpha alone, so the same failed read can be seen with and without
    // something to fall back on.
    rig.store.update([&](AppMetadata& record) { record.openIssuesCache[alpha] = stored; });
    // Taken before the reads, to show that a fallback leaves the stored issues as they were.
    auto before = rig.store.load();
    EXPECT_EQ(await(model->openIssues(Repository{"alpha", alpha})), stored);
    EXPECT_TRUE(await(model->openIssues(Repository{"beta", beta})).empty());
    EXPECT_EQ(rig.store.load().openIssuesCache, before.openIssuesCache) << "the cache is not rewritten";
    // Issues are cached for alpha, but pull requests and advisories gain nothing from that and
    // come back empty.
    EXPECT_TRUE(await(model->openPullRequests(Repository{"alpha", alpha})).empty());
    EXPECT_TRUE(await(model->securityAdvisories(Repository{"alpha", alpha})).empty());
    // The empty answers above come without a single call reaching the rig's refusing client.
    EXPECT_EQ(rig.refusing->calls.load(), 0);
}

} // namespace
} // namespace corvanta
