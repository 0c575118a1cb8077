// The repository header's context menu over a model on real repositories: its entries, whether the
// checkout may be deleted and why not, the folder chooser of "Add local directory…", the deletion's
// confirmation, and the recording of an unrecorded repository's origin.
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Sidebar/Confirmations/OriginConfirmation.h"
#include "DashboardFeature/Sidebar/Menus/RepositoryMenu.h"
#include "DashboardFeature/Sidebar/Rows/RepositoryHeader.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeatureTests/Sidebar/MenuLines.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/OpenedQuestion.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Drives a real DashboardView over a SidebarRig whose model reads real git repositories, triggers
// entries of the header menu, and checks the result in the store, on disk or in the window that
// opens. RepositoryMenuTest prepares one pushed and recorded repository, app, and replaces the
// folder chooser with a callback that a test steers through answer and whileChoosing.
// OriginConfirmationTest builds its model only when guard() is called, with the agents' folders
// made known to git. Work started by a menu entry may finish later, so tests wait with
// processEventsUntil or settle before they check the outcome.
struct RepositoryMenuTest : ::testing::Test {
    // Runs while the members still exist, so the model is settled before the view and the rig it
    // refers to are destroyed.
    void TearDown() override { settle(*rig.dashboard); }

    // Must stay the first member: remote and app are initialised from it, and view, declared last,
    // is destroyed before it.
    SidebarRig rig;
    std::string remote = rig.sandbox.makeBareRemote("remote.git");
    Repository app = rig.makeRepository("app");
    std::vector<QString> asked; // the chooser's messages
    // What the chooser returns; nullopt stands for a cancelled choice.
    std::optional<std::string> answer;
    // Runs inside the chooser, after its message is noted and before the answer is returned, to
    // change the model at that moment.
    std::function<void()> whileChoosing;
    std::unique_ptr<DashboardView> view;

    void SetUp() override {
        rig.sandbox.git(app.path, {"remote", "add", "origin", remote});
        // The push creates origin/main locally, which the set-head below needs in order to point
        // origin's default branch at it.
        rig.sandbox.git(app.path, {"push", "-q", "-u", "origin", "main"});
        rig.sandbox.git(app.path, {"remote", "set-head", "origin", "main"});
        // With its origin recorded, app's menu has no "Record origin…" entry.
        rig.sandbox.record(app.path);
        // Awaited before the view is built, so that group(), which takes the front of the groups,
        // has one to return.
        await(rig.dashboard->refresh(std::nullopt, true));
        auto actions = rig.actions();
        // The callback captures the fixture and reads answer when it is called, so a test can
        // still set answer after SetUp.
        actions.chooseDirectory = [this](QWidget*, const QString& message) {
            asked.push_back(message);
            if (whileChoosing)
                whileChoosing();
            return answer;
        };
        view = std::make_unique<DashboardView>(*rig.dashboard, rig.observed, rig.avatars, actions,
                                               "/home/nobody", false);
        view->show();
    }
    std::unique_ptr<QMenu> menu() { return std::unique_ptr<QMenu>(view->headerMenu(app.path)); }
    // Returns a copy, which tests can change and hand back through setGroups. The model must hold
    // at least one group.
    RepositoryGroup group() const { return rig.dashboard->groups().front(); }
    // True only if the first group has an item at this path and that item is a host directory; an
    // ordinary worktree at the same path gives false.
    bool listed(const std::string& path) const {
        for (const auto& item : group().items)
            if (item.worktree.path == path)
                return item.worktree.isHostDirectory;
        return false;
    }
};

TEST_F(RepositoryMenuTest, EntriesOfADeletableCheckout) {
    // The order matters here: the dashes are the separators, and "Copy path" stands at index 2,
    // where the secondary click test looks for it.
    const std::vector<std::string> expected = {
        "Refresh | Ask GitHub about this repository's branches and merge queue now",
        "—",
        "Copy path | Copy this repository's full path",
        "—",
        "Add local directory… | List a directory of your own here for a shell, an editor and a diff; no "
        "agent "
        "ever runs in it",
        "—",
        "Delete repository | Delete the checkout from disk; conversations stay readable [destructive]",
    };
    auto shown = menu();
    EXPECT_EQ(menuLines(shown.get()), expected);
    EXPECT_FALSE(menuAction(shown.get(), "Add local directory…")->icon().isNull());
}

TEST_F(RepositoryMenuTest, WhatBlocksTheDeletionIsItsDisabledEntrysHelp) {
    // Each case changes its own copy of this reading, so one obstacle never adds to the next and
    // the help names a single reason.
    auto base = group();
    // Builds an item for a path that need not exist on disk, since the groups are handed straight
    // to the model.
    auto worktree = [&](const std::string& path, bool host = false) {
        auto item = SidebarRig::item(app, path, "topic");
        item.worktree.isHostDirectory = host;
        return item;
    };
    struct Case {
        const char* name;
        std::function<void(RepositoryGroup&)> change;
        std::string help;
    };
    // The help counts the items beside the checkout: one gives "1 worktree still exists", three
    // give "3 worktrees still exist". A host directory counts like a worktree.
    const std::vector<Case> cases = {
        {"one worktree", [&](RepositoryGroup& g) { g.items.push_back(worktree("/w/a")); },
         "Cannot delete: 1 worktree still exists"},
        {"three worktrees",
         [&](RepositoryGroup& g) {
             for (const auto* path : {"/w/a", "/w/b", "/w/c"})
                 g.items.push_back(worktree(path));
         },
         "Cannot delete: 3 worktrees still exist"},
        {"a host directory", [&](RepositoryGroup& g) { g.items.push_back(worktree("/home/me/notes", true)); },
         "Cannot delete: 1 worktree still exists"},
        {"a running agent",
         [](RepositoryGroup& g) {
             // Item 0 is the checkout itself, the only item app has after SetUp, so this agent
             // runs in the main checkout.
             g.items[0].session =
                 AgentSession{"app--main--claude",    AgentKind::claudeCode, SessionStatus::running, "%1",
                              AgentActivity::working, std::nullopt};
         },
         "Cannot delete: an agent is still running"},
        {"ahead and behind",
         [](RepositoryGroup& g) {
             // The two numbers differ so that a swap would show: 2 must appear as ahead and 1 as
             // behind.
             g.items[0].aheadOfDefault = 2;
             g.items[0].behindDefault = 1;
         },
         "Cannot delete: the checkout is 2 ahead and 1 behind origin's default branch"},
    };
    for (const auto& c : cases) {
        auto changed = base;
        c.change(changed);
        // The menu is made after the groups are replaced, so its entries reflect this case.
        rig.dashboard->setGroups({changed});
        auto shown = menu();
        auto* remove = menuAction(shown.get(), "Delete repository");
        EXPECT_FALSE(remove->isEnabled()) << c.name;
        EXPECT_EQ(remove->toolTip().toStdString(), c.help) << c.name;
    }
    // Only behind origin's default branch: nothing is lost.
    auto behind = base;
    // With 0 ahead and 4 behind there is no local commit to lose, so the entry stays enabled.
    behind.items[0].aheadOfDefault = 0;
    behind.items[0].behindDefault = 4;
    rig.dashboard->setGroups({behind});
    // The temporary menu lives until the end of the full expression, so the action is still valid
    // when isEnabled() is asked.
    EXPECT_TRUE(menuAction(menu().get(), "Delete repository")->isEnabled());
}

// The menu shows its help as a tooltip also over a disabled entry.
TEST_F(RepositoryMenuTest, ADisabledEntryStillShowsItsHelp) {
    auto blocked = group();
    blocked.items.push_back(SidebarRig::item(app, "/w/a", "topic"));
    rig.dashboard->setGroups({blocked});
    auto shown = menu();
    shown->popup(QPoint(10, 10));
    ASSERT_TRUE(processEventsUntil([&] { return shown->isVisible(); }));
    auto* remove = menuAction(shown.get(), "Delete repository");
    // Taken once the menu is on screen; the help event needs the same point both in the menu's
    // coordinates and in global ones.
    const auto centre = shown->actionGeometry(remove).center();
    QHelpEvent help(QEvent::ToolTip, centre, shown->mapToGlobal(centre));
    // Sent directly, so the tooltip is asked for at once, without a real pointer hovering over the
    // entry.
    QCoreApplication::sendEvent(shown.get(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Cannot delete: 1 worktree still exists");
    // Tooltips are shared by the whole application, so this one is hidden before another test can
    // find it.
    QToolTip::hideText();
}

TEST_F(RepositoryMenuTest, CopyPathLeavesTheCheckoutsPath) {
    // Known content goes in first, so the path found afterwards must come from the menu entry.
    QGuiApplication::clipboard()->setText("old");
    menuAction(menu().get(), "Copy path")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), app.path);
    // Plain text is the only format offered, so a paste cannot pick up a URL or rich text instead.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
}

TEST_F(RepositoryMenuTest, ACancelledChooserStartsNothing) {
    menuAction(menu().get(), "Add local directory…")->trigger();
    // Checked right after the trigger, without waiting, because the chooser is called within it.
    EXPECT_EQ(asked, std::vector<QString>{"A directory of your own to list under app"});
    // A reading is completed before the checks, so a folder added by mistake would have had time
    // to show up.
    await(rig.dashboard->refresh(std::nullopt, false));
    EXPECT_TRUE(rig.store.load().hostDirectories.empty());
    EXPECT_EQ(group().items.size(), 1u);
}

// The chooser's own event loop lets readings replace the groups: the folder still goes to the
// repository whose menu was opened.
TEST_F(RepositoryMenuTest, AChosenFolderIsListedUnderTheRepositoryOfTheMenu) {
    auto folder = rig.sandbox / "notes";
    std::filesystem::create_directories(folder);
    answer = folder;
    auto other = rig.makeRepository("other");
    // While the chooser is open, app disappears from the model and only other remains. An entry
    // that looked up its repository after the choice would store the folder under the wrong one.
    whileChoosing = [&] { rig.dashboard->setGroups({RepositoryGroup{other, {}, "main"}}); };
    menuAction(menu().get(), "Add local directory…")->trigger();
    // The stored entry is awaited first and the row afterwards, because the row needs a reading
    // that brings app back as the first group.
    ASSERT_TRUE(processEventsUntil([&] { return rig.store.load().hostDirectories.contains(app.path); }));
    EXPECT_EQ(rig.store.load().hostDirectories.at(app.path), std::vector<std::string>{folder});
    EXPECT_FALSE(rig.store.load().hostDirectories.contains(other.path));
    ASSERT_TRUE(processEventsUntil([&] { return listed(folder); }));
}

// A folder swapped for a link, or gone, after it was chosen: the model reports why it is not listed.
TEST_F(RepositoryMenuTest, AChosenLinkOrVanishedFolderIsReportedNotListed) {
    auto target = rig.sandbox / "target";
    std::filesystem::create_directories(target);
    auto link = rig.sandbox / "link";
    // The link leads to a directory that exists, so a plain existence check would accept it;
    // "vanished" is never created at all.
    std::filesystem::create_directory_symlink(target, link);
    for (const auto& path : {link, rig.sandbox / "vanished"}) {
        // Cleared for each path, so that the first entry below belongs to this choice and not to
        // the one before.
        rig.errors.clear();
        answer = path;
        menuAction(menu().get(), "Add local directory…")->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return !rig.errors.entries().empty(); })) << path;
        EXPECT_TRUE(rig.errors.entries()[0].isError);
        // The message has to name the chosen path, so the user can tell which folder was turned
        // down.
        EXPECT_NE(rig.errors.entries()[0].message.find(path), std::string::npos);
    }
    EXPECT_TRUE(rig.store.load().hostDirectories.empty());
    EXPECT_FALSE(listed(link));
}

TEST_F(RepositoryMenuTest, DeletionAsksFirstAndCancelChangesNothing) {
    menuAction(menu().get(), "Delete repository")->trigger();
    // The QPointer turns null when the box is deleted, which is how the wait after Cancel knows
    // that the window is gone.
    QPointer<QMessageBox> box = view->repositoryConfirmation();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Delete the checkout of app?");
    EXPECT_EQ(
        box->informativeText().toStdString(),
        "The checkout at " + app.path +
            " and its home directory symlink are removed. It has no worktrees, no running agent, nothing "
            "uncommitted and no commits missing from origin's default branch.");
    // Return or a hasty key press must lead to Cancel, not to the deletion.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    box->button(QMessageBox::Cancel)->click();
    ASSERT_TRUE(processEventsUntil([&] { return box.isNull(); }));
    EXPECT_TRUE(std::filesystem::exists(app.path + "/README"));
    // No path is marked as being deleted, so Cancel did not even start the work.
    EXPECT_TRUE(rig.dashboard->deletingPaths().empty());

    // Asked again, and this time confirmed.
    menuAction(menu().get(), "Delete repository")->trigger();
    // Fetched anew, since the first box no longer exists.
    ASSERT_TRUE(view->repositoryConfirmation());
    view->repositoryConfirmation()->findChild<QPushButton*>("deleteButton")->click();
    ASSERT_TRUE(processEventsUntil([&] { return !std::filesystem::exists(app.path); }));
    // The folder disappears before the model has necessarily finished, so the end of its own
    // bookkeeping is awaited separately.
    ASSERT_TRUE(processEventsUntil([&] { return rig.dashboard->deletingPaths().empty(); }));
}

// A repository the user never recorded offers "Record origin…": the window shows the address as
// configured, says plainly that it is a folder on this machine, and records exactly what it showed,
// whatever the configuration says by the time the user agrees.
TEST_F(RepositoryMenuTest, AnUnrecordedRepositoryRecordsTheOriginTheUserWasShown) {
    auto tool = rig.makeRepository("tool");
    auto toolRemote = rig.sandbox.makeBareRemote("tool-remote.git");
    rig.sandbox.git(tool.path, {"remote", "add", "origin", toolRemote});
    // The new repository needs a reading before the view can give a menu for its header.
    await(rig.dashboard->refresh(std::nullopt, true));
    std::unique_ptr<QMenu> shown(view->headerMenu(tool.path));
    auto* record = menuAction(shown.get(), "Record origin…");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->toolTip().toStdString(), "Nothing is fetched, pushed or asked of GitHub for this "
                                               "repository until you record where it comes from");
    EXPECT_FALSE(menuAction(menu().get(), "Record origin…")) << "app's origin is recorded";

    record->trigger();
    auto box = openedQuestion(QStringLiteral("originConfirmation"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Record where tool is fetched from and pushed to?");
    auto text = box->informativeText().toStdString();
    // The window must show the address itself, as configured, so that the user can judge what is
    // being recorded.
    EXPECT_NE(text.find(toolRemote), std::string::npos) << text;
    EXPECT_NE(text.find("This is a folder on this machine, not GitHub"), std::string::npos) << text;
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    auto picture = snapshot(*box, QStringLiteral("origin-confirmation"));
    expectDrawn(picture, *box, {box->findChild<QPushButton*>("recordButton")}, "origin-confirmation");

    // The agent rewrites origin while the window is open: what the user saw is what is recorded.
    rig.sandbox.git(tool.path, {"remote", "set-url", "origin", remote});
    box->findChild<QPushButton*>("recordButton")->click();
    auto& git = rig.dashboard->service().git;
    // Recording goes on after the click, so it is awaited before the recorded address is read.
    ASSERT_TRUE(processEventsUntil([&] { return RepositoryMirror::isRecorded(git.mirrors, tool.path); }));
    // Compared with toolRemote, the address shown, although the checkout's own origin is remote by
    // now.
    EXPECT_EQ(RepositoryMirror::of(git, tool.path)->remoteURL("origin"), toolRemote);
    // Made again, because the menu opened earlier still holds the entries from before the
    // recording.
    shown.reset(view->headerMenu(tool.path));
    EXPECT_FALSE(menuAction(shown.get(), "Record origin…"));
    EXPECT_TRUE(rig.errors.entries().empty());
}

// The "Record origin…" window over a model whose git knows where agents write, as the composition root
// builds it.
struct OriginConfirmationTest : ::testing::Test {
    void TearDown() override {
        // A test that never calls guard() has no model to settle.
        if (dashboard)
            settle(*dashboard);
    }

    // Declared before the model and the view, which are built from its parts and so must be
    // destroyed first.
    SidebarRig rig;
    std::unique_ptr<DashboardModel> dashboard;
    std::unique_ptr<DashboardView> view;

    // Sets the agents' folders on the service before the model is made from it. A test that uses
    // dashboard or view must call this first, as both are null until then.
    void guard() {
        auto service = rig.service();
        service.git.mirrors.agents = {rig.paths.sharedWorkspace, rig.paths.sandboxHome, ""};
        dashboard = rig.model(service);
        view = std::make_unique<DashboardView>(*dashboard, rig.observed, rig.avatars, rig.actions(),
                                               "/home/nobody", false);
        view->show();
    }
};

// An origin that recording would refuse is shown with the reason and cannot be recorded from the
// window: its "Record origin" is disabled, Cancel is the default, and nothing is recorded or reported.
// One that recording allows is recorded as before.
TEST_F(OriginConfirmationTest, ARefusedOriginCannotBeRecordedFromTheWindow) {
    guard();
    // A real bare repository, so the refusal comes from where it lies and not from a missing
    // folder.
    auto agentsRemote = rig.repositories + "/upstream.git";
    rig.sandbox.git(rig.repositories, {"init", "-q", "--bare", agentsRemote});
    struct Case {
        std::string name;
        std::string url;
        std::string said; // the window's reason; empty where the origin may be recorded
    };
    const std::vector<Case> cases{
        {"tool", agentsRemote, " is a folder in the shared workspace, which agents write"},
        {"spelled", "file://" + rig.repositories + "/upstrea%6d.git",
         " is a folder in the shared workspace, which agents write"},
        {"sandboxhome", "file://localhost" + rig.paths.sandboxHome + "/app.git",
         " is a folder in the sandbox account's home, which agents write"},
        {"helper", "ext::sh -c touch% /tmp/corvanta-never", " is not an https, ssh or folder address"},
        {"plainhttp", "http://example.invalid/acme/tool.git", " is not an https, ssh or folder address"},
        {"outside", rig.sandbox.makeBareRemote("outside.git"), ""},
    };
    auto& git = dashboard->service().git;
    for (const auto& [name, url, said] : cases) {
        SCOPED_TRACE(name);
        auto repository = rig.makeRepository(name);
        rig.sandbox.git(repository.path, {"remote", "add", "origin", url});
        await(dashboard->refresh(std::nullopt, true));
        std::unique_ptr<QMenu> shown(view->headerMenu(repository.path));
        auto* record = menuAction(shown.get(), "Record origin…");
        ASSERT_TRUE(record);
        record->trigger();
        auto box = openedQuestion(QStringLiteral("originConfirmation"));
        ASSERT_TRUE(box);
        auto text = box->informativeText().toStdString();
        auto* recordButton = box->findChild<QPushButton*>("recordButton");
        ASSERT_TRUE(recordButton);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        if (said.empty()) {
            EXPECT_TRUE(recordButton->isEnabled());
            recordButton->click();
            ASSERT_TRUE(processEventsUntil(
                [&] { return RepositoryMirror::isRecorded(git.mirrors, repository.path); }));
            EXPECT_EQ(RepositoryMirror::of(git, repository.path)->remoteURL("origin"), url);
        } else {
            // The reason follows the address directly, as configured and not decoded, which is why
            // the expected reasons begin with a space.
            EXPECT_NE(text.find(url + said), std::string::npos) << text;
            // The advice on when to record an address has no place where recording is impossible.
            EXPECT_EQ(text.find("record this address only if"), std::string::npos) << text;
            EXPECT_FALSE(recordButton->isEnabled());
            if (name == "tool") {
                auto picture = snapshot(*box, QStringLiteral("origin-confirmation-refused"));
                expectDrawn(picture, *box, {recordButton, box->button(QMessageBox::Cancel)},
                            "origin-confirmation-refused");
            }
            // Clicked all the same, then the window answered with its default.
            recordButton->click();
            QTest::keyClick(box, Qt::Key_Return);
            ASSERT_TRUE(processEventsUntil([&] { return box.isNull(); }));
            // Lets work that is under way finish, so that a recording started by mistake would be
            // seen below.
            settle(*dashboard);
            EXPECT_FALSE(RepositoryMirror::isRecorded(git.mirrors, repository.path));
        }
        settle(*dashboard);
        // The message is read only if the check fails, so front() is not called on an empty list.
        EXPECT_TRUE(rig.errors.entries().empty()) << rig.errors.entries().front().message;
        if (box)
            box->close();
        // The next case looks for a window of the same name, so this one must be gone before the
        // loop goes on.
        ASSERT_TRUE(processEventsUntil([&] { return box.isNull(); }));
    }
}

TEST_F(OriginConfirmationTest, SaysWhenTheAddressIsAFolderOrNotOnGitHub) {
    const std::string folder = "This is a folder on this machine, not GitHub";
    const std::string elsewhere = "This address is not on GitHub";
    // A path or file URL counts as a folder, even a relative one. What matters otherwise is the
    // whole host: github.com.example.org only begins like GitHub's.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/git/app.git", folder},
        {"file:///srv/git/app.git", folder},
        {"../app.git", folder},
        {"git@gitlab.example:acme/app.git", elsewhere},
        {"ssh://git@example.org/acme/app.git", elsewhere},
        {"https://github.com.example.org/acme/app.git", elsewhere},
        {"https://github.com/acme/app.git", ""},
        {"git@github.com:acme/app.git", ""},
    };
    for (const auto& [url, expected] : cases) {
        auto warning = OriginConfirmation::warning(url);
        EXPECT_EQ(warning ? warning->toStdString().substr(0, expected.size()) : "", expected) << url;
    }
    // Where agents could make git run their programs as the user, or git would run a helper program,
    // the window says why the address is refused, whatever its spelling.
    const gitremoteinput::AgentFolders agents{"/srv/shared", "/srv/sandbox-home", ""};
    // The spellings come down to the same folders: share%64 decodes to shared, "/srv/./shared/"
    // loses its dot, and "../shared/app.git" taken from /srv/work gives /srv/shared/app.git.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"file:///srv/share%64", "is a folder in the shared workspace, which agents write"},
        {"/srv/./shared/", "is a folder in the shared workspace, which agents write"},
        {"../shared/app.git", "is a folder in the shared workspace, which agents write"},
        {"file://localhost/srv/sandbox-home/app", "is a folder in the sandbox account's home"},
        {"ext::sh -c git% receive-pack% /srv/app", "is not an https, ssh or folder address"},
    };
    for (const auto& [url, expected] : refused) {
        // An absent warning becomes an empty text, in which neither phrase is found, so a missing
        // refusal fails the test.
        auto warning =
            OriginConfirmation::warning(url, "/srv/work", agents).value_or(QString()).toStdString();
        EXPECT_NE(warning.find(expected), std::string::npos) << url << ": " << warning;
        EXPECT_NE(warning.find("Corvanta does not record it"), std::string::npos) << warning;
    }
}

// A secondary click on a header opens the repository's menu, on a row the row's.
TEST_F(RepositoryMenuTest, ASecondaryClickOpensTheMenuOfWhatWasClicked) {
    struct Case {
        QWidget* target;
        std::string third; // the menu's third line tells which menu it is
    };
    for (const auto& [target, third] :
         {Case{view->header(app.path), "Copy path | Copy this repository's full path"},
          Case{view->row(app.path), "Copy branch name | Copy this worktree's branch name"}}) {
        ASSERT_NE(target, nullptr);
        // Carries the point in the target's own coordinates and in global ones, as a real click
        // would.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(target, &click);
        QPointer<QMenu> shown = view->findChild<QMenu*>();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(processEventsUntil([&] { return shown->isVisible(); }));
        EXPECT_EQ(menuLines(shown)[2], third);
        shown->close();
        // findChild would return the old menu in the next round if it still existed, so its
        // deletion is awaited.
        ASSERT_TRUE(processEventsUntil([&] { return shown.isNull(); })) << "gone once closed";
    }
}

} // namespace
} // namespace corvanta::testing
