// The worktree rows' context menu over a model on real repositories: which entries each kind of row
// offers with their help, what each entry does, and the main checkout's reset, which asks first when
// the checkout holds work the reset would lose.
#include "DashboardFeature/Sidebar/Confirmations/ResetConfirmation.h"
#include "DashboardFeature/Sidebar/Menus/WorktreeActions.h"
#include "DashboardFeatureTests/Sidebar/MenuLines.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// These constants are whole menu lines as menuLines writes them, title, then " | ", then the help
// text. The tests compare them exactly, so a change to a title or its help in the menu has to be
// repeated here.
const std::string refresh = "Refresh | Ask GitHub about this repository's branches and merge queue now";
// Stands for a separator, so the expected lists also fix how the entries are grouped.
const std::string divider = "—";
const std::string copyBranch = "Copy branch name | Copy this worktree's branch name";
const std::string copyPath = "Copy path | Copy this worktree's full path";
// The number is part of the help text and has to match the summary set in the pull request test.
const std::string copyURL = "Copy pull request URL | Copy the URL of pull request #42";
const std::string fetch = "Fetch | git fetch all remotes of this repository";
const std::string reset =
    "Fetch and Reset | git fetch origin, then hard-reset to origin's default branch; local changes are lost";
const std::string stack =
    "Stack… | Show which branches are stacked in this worktree, drop any that are not, or "
    "cut a new one";
const std::string switchBranch =
    "Switch branch… | Check out another local branch here; branches held by other worktrees are not offered";
const std::string newSession = "New session on this branch… | Start another agent in a new worktree whose "
                               "branch is cut from this one, stacking on its work";
const std::string unread = "Mark as unread | Show the unread dot until this worktree is next viewed";
// Has the same title as the main checkout's entry below and differs only in its help, so comparing
// titles alone would not tell the two apart.
const std::string cleanWorktree = "Clean up after merge | Remove this worktree once its branch is merged and "
                                  "clean; anything that would lose work asks first";
const std::string cleanMain = "Clean up after merge | Return to the default branch and safely delete this "
                              "merged branch; dirty checkouts are left alone";
// The trailing mark is part of the line, so the comparison also covers the entry being marked as
// destructive.
const std::string remove = "Delete worktree | Force-deletes the worktree and branch after confirming what "
                           "would be lost [destructive]";

// Rows here come from groups the tests set by hand, not from a reading of the repository. That
// allows states such as an unknown default branch without arranging them in git.
struct WorktreeMenuTest : ::testing::Test {
    // Runs while the members still exist, so work the dashboard has under way can finish before
    // the rig is destroyed.
    void TearDown() override { settle(*rig.dashboard); }

    SidebarRig rig;
    Repository app = rig.makeRepository("app");
    std::string feature = rig.addWorktree(app, "feature/x", "feature-x");
    // Only a path: the fixture creates no worktree there, and the row exists solely through
    // group().
    std::string placeholder = app.path + "/.pending/fix_login-1";
    // Declared last so that it is destroyed before the rig and the dashboard it shows.
    std::unique_ptr<DashboardView> view;

    // The order of the items is fixed: 0 is the main checkout, 1 the feature worktree and 2 the
    // placeholder. The cases change rows by these indexes.
    RepositoryGroup group() const {
        RepositoryGroup made{app, {}, "main"};
        made.items = {SidebarRig::item(app, app.path, "main"), SidebarRig::item(app, feature, "feature/x"),
                      SidebarRig::item(app, placeholder, "fix_login")};
        return made;
    }
    // Builds a new view on every call, so the groups must be set before it. The view stays in the
    // fixture, and tests can open further menus on it. A row without a menu gives the single line
    // "no menu", which fails readably instead of dereferencing null.
    std::vector<std::string> lines(const std::string& path) {
        view = rig.view();
        std::unique_ptr<QMenu> menu(view->rowMenu(path));
        if (!menu)
            return {"no menu"};
        return menuLines(menu.get());
    }
};

TEST_F(WorktreeMenuTest, EntriesByKindOfRow) {
    using Lines = std::vector<std::string>;
    // The main checkout has the reset entry that worktrees lack, but it offers no new session on
    // its branch and no deletion.
    const Lines mainOnDefault = {refresh, divider, copyBranch,   copyPath, divider, fetch,
                                 reset,   stack,   switchBranch, divider,  unread};
    const Lines worktree = {refresh,      divider,    copyBranch, copyPath, divider,       fetch,   stack,
                            switchBranch, newSession, divider,    unread,   cleanWorktree, divider, remove};
    struct Case {
        const char* name;
        std::string path;
        std::function<void(RepositoryGroup&)> change;
        Lines expected;
    };
    // Clean-up of the main checkout needs a known default branch to return to. On "develop" with
    // "main" known the entry appears; with no default known the list is the same as on the default
    // branch itself. A worktree keeps its clean-up in either case and loses only the new session
    // entry, when it is on the default branch or is a placeholder.
    const std::vector<Case> cases = {
        {"main checkout on the default branch", app.path, [](RepositoryGroup&) {}, mainOnDefault},
        {"main checkout on another branch",
         app.path,
         [](RepositoryGroup& g) { g.items[0].worktree.branch = "develop"; },
         {refresh, divider, copyBranch, copyPath, divider, fetch, reset, stack, switchBranch, divider, unread,
          cleanMain}},
        {"main checkout, no default branch known", app.path,
         [](RepositoryGroup& g) {
             // The branch is moved off "main" as well, so what removes the clean-up entry is the
             // unknown default and not the branch name.
             g.defaultBranch.reset();
             g.items[0].worktree.branch = "develop";
         },
         mainOnDefault},
        {"a worktree", feature, [](RepositoryGroup&) {}, worktree},
        {"a worktree with a running agent", feature,
         [](RepositoryGroup& g) {
             // A running agent must not alter the list: deletion stays on offer, as the row
             // without a session has it.
             g.items[1].session =
                 AgentSession{"app--feature-x--claude", AgentKind::claudeCode, SessionStatus::running, "%1",
                              AgentActivity::working,   std::nullopt};
         },
         worktree},
        {"a worktree with no default branch known", feature,
         [](RepositoryGroup& g) { g.defaultBranch.reset(); }, worktree},
        {"a worktree on the default branch",
         feature,
         [](RepositoryGroup& g) { g.items[1].worktree.branch = "main"; },
         {refresh, divider, copyBranch, copyPath, divider, fetch, stack, switchBranch, divider, unread,
          cleanWorktree, divider, remove}},
        {"a launch placeholder",
         placeholder,
         [](RepositoryGroup&) {},
         {refresh, divider, copyBranch, copyPath, divider, fetch, stack, switchBranch, divider, unread,
          cleanWorktree, divider, remove}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh group, so its change does not carry over into the next.
        auto changed = group();
        c.change(changed);
        rig.dashboard->setGroups({changed});
        EXPECT_EQ(lines(c.path), c.expected) << c.name;
    }
}

TEST_F(WorktreeMenuTest, APullRequestAddsItsCopyWithItsNumber) {
    rig.dashboard->setGroups({group()});
    PullRequestSummary summary;
    summary.number = 42;
    summary.url = "https://github.com/acme/app/pull/42";
    // The rig hands out pull requests by worktree path, so only the feature row gets this one. The
    // expected list is the ordinary worktree list with the URL entry added after the path.
    rig.pullRequests[feature] = summary;
    const std::vector<std::string> expected = {refresh, divider, copyBranch,    copyPath,     copyURL,
                                               divider, fetch,   stack,         switchBranch, newSession,
                                               divider, unread,  cleanWorktree, divider,      remove};
    EXPECT_EQ(lines(feature), expected);
    // Opens a second menu on the view that lines() has just left in the fixture.
    std::unique_ptr<QMenu> menu(view->rowMenu(feature));
    menuAction(menu.get(), "Copy pull request URL")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), summary.url);
}

// The two group lookups: by repository path for a new session, by membership for the main
// checkout's clean-up. A group listed under another path holds the rows but is not their repository's.
TEST_F(WorktreeMenuTest, RowsWhoseGroupIsNotFoundOfferNeitherNewSessionNorMainCleanUp) {
    auto row = SidebarRig::item(app, feature, "feature/x");
    auto main = SidebarRig::item(app, app.path, "develop");
    // Holds the same rows under a repository path that matches none of them, so a lookup by path
    // fails while one by membership succeeds.
    auto elsewhere = group();
    elsewhere.repository.path = "/elsewhere";
    elsewhere.items[0].worktree.branch = "develop";
    // Builds the actions directly rather than through a view, because with no groups set there
    // would be no row to ask for a menu. The entries are only listed and not triggered, so the
    // remaining arguments can stay empty.
    auto lines = [&](const WorktreeItem& item) {
        WorktreeActions actions{item, *rig.dashboard, {}, {}, {}, {}, std::nullopt, {}, {}};
        std::unique_ptr<QMenu> menu(makeSidebarMenu(actions.entries()));
        return menuLines(menu.get());
    };
    rig.dashboard->setGroups({});
    EXPECT_EQ(std::ranges::count(lines(row), newSession), 0);
    EXPECT_EQ(std::ranges::count(lines(main), cleanMain), 0);
    rig.dashboard->setGroups({elsewhere});
    EXPECT_EQ(std::ranges::count(lines(row), newSession), 0);
    // The group is found because it contains the row's path, and its default "main" differs from
    // "develop", so the clean-up is offered. The new session entry is still missing for the same
    // group.
    EXPECT_EQ(std::ranges::count(lines(main), cleanMain), 1);
}

TEST_F(WorktreeMenuTest, EntriesThatHandTheRowToTheList) {
    rig.dashboard->setGroups({group()});
    view = rig.view();
    // Must be connected before the entries are triggered, or the signal could be missed.
    QSignalSpy confirmation(view.get(), &DashboardView::deleteConfirmationShown);
    struct Case {
        QString entry;
        std::function<bool()> handed;
    };
    // Each check runs directly after its trigger, without processing events, so the view has to
    // hold the row by the time trigger() returns.
    const std::vector<Case> cases = {
        {"Stack…", [&] { return view->pendingStack() && view->pendingStack()->worktree.path == feature; }},
        {"Switch branch…",
         [&] {
             return view->pendingBranchSwitch() && view->pendingBranchSwitch()->worktree.path == feature;
         }},
        {"Delete worktree",
         [&] {
             return view->pendingForceDelete() == PendingForceDelete{feature, std::nullopt};
         }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMenu> menu(view->rowMenu(feature));
        menuAction(menu.get(), c.entry)->trigger();
        EXPECT_TRUE(c.handed()) << c.entry.toStdString();
    }
    // The confirmation appears only once events run. A count of exactly 1 also shows that the
    // stack and switch entries raised none.
    EXPECT_TRUE(processEventsUntil([&] { return confirmation.count() == 1; }));
    EXPECT_TRUE(rig.deleted.empty()) << "only asked";
}

TEST_F(WorktreeMenuTest, NewSessionOnThisBranchCutsFromTheRowsBranchAndSelectsTheMainCheckout) {
    rig.dashboard->setGroups({group()});
    // The finder is opened first so that the check below proves the entry closes it.
    rig.dashboard->setShowsRepositoryFinder(true);
    view = rig.view();
    std::unique_ptr<QMenu> menu(view->rowMenu(feature));
    menuAction(menu.get(), "New session on this branch…")->trigger();
    EXPECT_EQ(rig.dashboard->newSessionBase(), "feature/x");
    EXPECT_EQ(rig.dashboard->newSessionRepository(), app);
    EXPECT_TRUE(rig.dashboard->showsNewSession());
    EXPECT_FALSE(rig.dashboard->showsRepositoryFinder());
    ASSERT_TRUE(rig.dashboard->selection());
    // The new session is cut from the feature's branch, yet the selection goes to the main
    // checkout and not to the row whose menu was used.
    EXPECT_EQ(rig.dashboard->selection()->worktree.path, app.path);
}

// A path with spaces and letters beyond ASCII, onto a clipboard that held rich content.
TEST_F(WorktreeMenuTest, CopyPathLeavesExactlyThePathAsPlainText) {
    auto odd = rig.makeRepository("my app ö");
    auto worktree = rig.addWorktree(odd, "topic", "ünïcode tree");
    RepositoryGroup oddGroup{
        odd, {SidebarRig::item(odd, odd.path, "main"), SidebarRig::item(odd, worktree, "topic")}, "main"};
    rig.dashboard->setGroups({oddGroup});
    view = rig.view();
    for (const auto& path : {odd.path, worktree}) {
        // A new object is needed for each round because the clipboard takes ownership in
        // setMimeData(), and deleting it here would free it twice.
        auto* before = new QMimeData;
        before->setHtml("<b>old</b>");
        before->setText("old");
        QGuiApplication::clipboard()->setMimeData(before);
        std::unique_ptr<QMenu> menu(view->rowMenu(path));
        menuAction(menu.get(), "Copy path")->trigger();
        const auto* data = QGuiApplication::clipboard()->mimeData();
        // Checking the formats and not only the text shows that the earlier HTML was replaced.
        // Left behind, it could be what a rich text editor pastes.
        EXPECT_EQ(data->formats(), QStringList{"text/plain"});
        EXPECT_EQ(data->text(), QString::fromStdString(path));
    }
}

// The entries that start a task of the model, over readings of the real repository.
struct LiveWorktreeMenuTest : ::testing::Test {
    // The entries tested here start tasks that run on after a menu closes, so they are settled
    // before the members go.
    void TearDown() override { settle(*rig.dashboard); }

    SidebarRig rig;
    std::string remote = rig.sandbox.makeBareRemote("remote.git");
    Repository app = rig.makeRepository("app");
    std::string feature = rig.addWorktree(app, "feature/x", "feature-x");
    std::unique_ptr<DashboardView> view;

    void SetUp() override {
        // The order matters. The push creates origin/main locally, set-head can only point at a
        // branch that exists, and the origin is recorded once it is configured. The reading comes
        // last so that the view starts from the finished state.
        rig.sandbox.git(app.path, {"remote", "add", "origin", remote});
        rig.sandbox.git(app.path, {"push", "-q", "-u", "origin", "main"});
        rig.sandbox.git(app.path, {"remote", "set-head", "origin", "main"});
        rig.sandbox.record(app.path); // as the user recorded it
        await(rig.dashboard->refresh(std::nullopt, true));
        view = rig.view();
        view->show();
    }
    // Returns a copy taken from the current groups, so a test waiting for a change has to call it
    // again each time. A path without a row gives nullopt.
    std::optional<WorktreeItem> row(const std::string& path) const {
        for (const auto& group : rig.dashboard->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    }
    // The menu is destroyed on return, while a task started by its entry may still be running.
    // Callers therefore wait for the outcome. The checks stop before a missing menu or entry could
    // be dereferenced.
    void choose(const std::string& path, const QString& entry) {
        std::unique_ptr<QMenu> menu(view->rowMenu(path));
        ASSERT_NE(menu, nullptr);
        auto* action = menuAction(menu.get(), entry);
        ASSERT_NE(action, nullptr) << entry.toStdString();
        action->trigger();
    }
    // Compares the whole message and looks at successes and errors alike.
    bool logged(const std::string& message) const {
        for (const auto& entry : rig.errors.entries())
            if (entry.message == message)
                return true;
        return false;
    }
    // Moves the remote's main ahead from a second clone, so app's own origin/main is outdated
    // until something fetches. The returned commit is what app's head must equal after a reset.
    std::string pushFromElsewhere() {
        auto other = rig.sandbox.cloneRepository(remote, "other");
        auto commit = rig.sandbox.commitFile(other.path, "NEWS", "news\n", "News");
        rig.sandbox.git(other.path, {"push", "-q", "origin", "main"});
        return commit;
    }
};

TEST_F(LiveWorktreeMenuTest, EntriesThatStartATaskOfTheModel) {
    struct Case {
        std::string path;
        QString entry;
        std::function<bool()> done;
    };
    // Taken before the loop, so that only readings started from here on can satisfy the first
    // case.
    const auto readings = rig.gate->count();
    const std::vector<Case> cases = {
        {app.path, "Refresh",
         [&] {
             // A higher count alone is not enough: the latest reading must also cover this
             // repository and read the panes.
             auto calls = rig.gate->calls();
             return calls.size() > readings && calls.back().scope.includes(app.path) &&
                    calls.back().readingPanes;
         }},
        {feature, "Fetch", [&] { return logged("app: fetched"); }},
        {feature, "Mark as unread", [&] { return row(feature) && row(feature)->hasUnread; }},
    };
    for (const auto& c : cases) {
        // No reading left running from the entry before, and the repository is due again.
        await(rig.dashboard->refresh(std::nullopt, false));
        rig.clock.advance(600);
        choose(c.path, c.entry);
        EXPECT_TRUE(processEventsUntil(c.done)) << c.entry.toStdString();
    }
}

TEST_F(LiveWorktreeMenuTest, FetchAndResetOfACleanCheckoutResetsAtOnce) {
    // The checkout has nothing of its own to lose but is one commit behind. Its head can only
    // reach this commit if the fetch comes before the reset.
    auto commit = pushFromElsewhere();
    choose(app.path, "Fetch and Reset");
    ASSERT_TRUE(processEventsUntil([&] { return logged("app: reset the checkout to `origin/main`"); }));
    EXPECT_EQ(rig.sandbox.head(app.path), commit);
    // With nothing to lose, the reset must not have asked.
    EXPECT_EQ(view->resetConfirmation(), nullptr);
}

TEST_F(LiveWorktreeMenuTest, FetchAndResetOfADirtyCheckoutAsksAndCancelLeavesTheFilesAlone) {
    auto before = rig.sandbox.head(app.path);
    // With the remote ahead, a reset that ran despite the cancellation would move the head and be
    // noticed below.
    pushFromElsewhere();
    // Written after the last reading: only a fresh look finds it.
    std::ofstream(app.path + "/README") << "my unsaved edit\n";
    choose(app.path, "Fetch and Reset");
    ASSERT_TRUE(processEventsUntil([&] { return view->resetConfirmation() != nullptr; }));
    auto* box = view->resetConfirmation();
    EXPECT_EQ(box->text(), "Reset the checkout of app to origin's default branch?");
    EXPECT_EQ(box->informativeText(), "This permanently discards its uncommitted changes.");
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    box->button(QMessageBox::Cancel)->click();
    // Gives work wrongly started by the cancelled question time to take effect before the file and
    // the head are checked.
    await(rig.dashboard->refresh(std::nullopt, false));
    EXPECT_EQ(readFile(app.path + "/README"), "my unsaved edit\n");
    EXPECT_EQ(rig.sandbox.head(app.path), before);
    // A cancelled reset leaves no trace in the log, neither a success nor an error.
    EXPECT_TRUE(rig.errors.entries().empty());
}

TEST_F(LiveWorktreeMenuTest, FetchAndResetOfACheckoutWithItsOwnCommitsAsksThenResetsOnConfirmation) {
    auto commit = pushFromElsewhere();
    // Makes the histories diverge: "Local work" exists only here and "News" only on the remote.
    // Only the local commit counts as lost, hence "1 commit". Since it is committed, the question
    // does not mention uncommitted changes.
    rig.sandbox.commitFile(app.path, "LOCAL", "mine\n", "Local work");
    choose(app.path, "Fetch and Reset");
    ASSERT_TRUE(processEventsUntil([&] { return view->resetConfirmation() != nullptr; }));
    auto* box = view->resetConfirmation();
    EXPECT_EQ(box->informativeText(), "This permanently discards 1 commit not on origin's default branch.");
    box->findChild<QPushButton*>("resetButton")->click();
    ASSERT_TRUE(processEventsUntil([&] { return logged("app: reset the checkout to `origin/main`"); }));
    // The head is the remote's commit itself, so the local one was dropped and not merged.
    EXPECT_EQ(rig.sandbox.head(app.path), commit);
}

TEST(ResetLoss, NamesWhatTheResetWouldLose) {
    struct Case {
        DeleteFacts facts;
        std::optional<QString> loss;
    };
    // The first fact tells whether there are uncommitted changes, the second how many commits
    // would be lost. No text means there is nothing to name. An unknown count adds nothing to the
    // text, so {false, nullopt} gives the same result as {false, 0}. The noun follows the count,
    // "3 commits" but "1 commit", and two losses are joined with "and" in one sentence.
    const std::vector<Case> cases = {
        {{false, 0}, std::nullopt},
        {{false, std::nullopt}, std::nullopt},
        {{true, 0}, "This permanently discards its uncommitted changes."},
        {{false, 3}, "This permanently discards 3 commits not on origin's default branch."},
        {{true, 1},
         "This permanently discards its uncommitted changes and 1 commit not on origin's default "
         "branch."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResetConfirmation::loss(c.facts), c.loss);
}

} // namespace
} // namespace corvanta::testing
