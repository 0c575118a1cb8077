// The host-directory rows' context menu over a model on real repositories: its entries with and
// without a pull request, the copies, forgetting the folder, a checkout-and-pull that stops on a
// diverged branch, and recording where a folder without a record comes from.
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"
#include "DashboardFeatureTests/Sidebar/MenuLines.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/OpenedQuestion.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The host folder is a second clone of app's remote, listed under app and standing on a branch of
// its own. That gives the menu entries a real remote to fetch from and a default branch to switch
// to.
struct HostDirectoryMenuTest : ::testing::Test {
    // Runs while the rig is still alive, before the members are destroyed.
    void TearDown() override { settle(*rig.dashboard); }

    SidebarRig rig;
    std::string remote = rig.sandbox.makeBareRemote("remote.git");
    Repository app = rig.makeRepository("app");
    Repository host;
    // Declared last and so destroyed first, before the rig whose model it shows.
    std::unique_ptr<DashboardView> view;

    void SetUp() override {
        rig.sandbox.git(app.path, {"remote", "add", "origin", remote});
        // The push has to come before the two steps that build on it: set-head needs origin/main
        // to exist, and the clone below needs a main branch in the bare repository.
        rig.sandbox.git(app.path, {"push", "-q", "-u", "origin", "main"});
        rig.sandbox.git(app.path, {"remote", "set-head", "origin", "main"});
        rig.sandbox.record(app.path); // as the user recorded it
        // The space and the non-ASCII letter put every path handled in these tests to the proof,
        // among them the one copied to the clipboard.
        host = rig.sandbox.cloneRepository(remote, "host notes ö");
        rig.sandbox.record(host.path); // as the user recorded it
        // Standing off the default branch gives the checkout-and-pull entry a branch to leave, and
        // gives the fetch note a name other than main.
        rig.sandbox.git(host.path, {"checkout", "-q", "-b", "side"});
        await(rig.dashboard->refresh(std::nullopt, true));
        await(rig.dashboard->addHostDirectory(host.path, app));
        // Drops whatever the set-up reported, so that messages() holds only what a test's own
        // actions cause.
        rig.errors.clear();
        view = rig.view();
        view->show();
    }
    // Looks through all groups and returns nullopt when the folder is not listed, which is how a
    // test sees that it was forgotten.
    std::optional<WorktreeItem> row(const std::string& path) const {
        for (const auto& group : rig.dashboard->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    }
    // The caller owns the menu. Entries are settled when it is built, so a test that changes the
    // state asks for a new one.
    std::unique_ptr<QMenu> menu() { return std::unique_ptr<QMenu>(view->rowMenu(host.path)); }
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const auto& entry : rig.errors.entries())
            found.push_back(entry.message);
        return found;
    }
};

TEST_F(HostDirectoryMenuTest, EntriesWithAndWithoutAPullRequest) {
    const std::string fetch = "Fetch | git fetch all remotes of this directory";
    const std::string pull =
        "Checkout and pull default branch | Switch to the default branch and fast-forward "
        "it; a diverged branch stops instead";
    const std::string copy = "Copy path | Copy this directory's full path";
    const std::string forget =
        "Forget this directory | Stop listing it here; nothing on disk is touched [destructive]";
    // The temporary menu lives until the end of the full expression, and menuLines copies the
    // texts out, so nothing refers to it afterwards.
    EXPECT_EQ(menuLines(menu().get()), (std::vector<std::string>{fetch, pull, "—", copy, "—", forget}));

    PullRequestSummary summary;
    summary.number = 42;
    summary.url = "https://github.com/acme/app/pull/42";
    // Filed under the folder's path, and only a menu built after this line shows the extra entry.
    rig.pullRequests[host.path] = summary;
    auto shown = menu();
    EXPECT_EQ(
        menuLines(shown.get()),
        (std::vector<std::string>{fetch, pull, "—", copy,
                                  "Copy pull request URL | Copy the URL of pull request #42", "—", forget}));
    menuAction(shown.get(), "Copy pull request URL")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), summary.url);
    menuAction(shown.get(), "Copy path")->trigger();
    // The path is offered as plain text and in no other format, so a paste cannot turn it into a
    // link or a file.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), host.path);
}

TEST_F(HostDirectoryMenuTest, ForgettingTheSelectedFolderDeselectsItAndLeavesTheDisk) {
    rig.dashboard->setSelection(row(host.path));
    // The menu is destroyed at the end of this statement, while the forgetting it started may
    // still be going on; hence the wait for the row to vanish.
    menuAction(menu().get(), "Forget this directory")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !row(host.path); }));
    EXPECT_FALSE(rig.dashboard->selection());
    EXPECT_TRUE(std::filesystem::exists(host.path + "/README"));
    // Host directories are stored under the path of their repository. This was app's only one, so
    // the whole entry has to go.
    EXPECT_FALSE(rig.store.load().hostDirectories.contains(app.path));
}

TEST_F(HostDirectoryMenuTest, FetchNotesItUnderTheRowsBranch) {
    rig.dashboard->setSelection(row(host.path));
    await(rig.dashboard->refresh(app.path, true)); // the selected folder's branch is read
    menuAction(menu().get(), "Fetch")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !messages().empty(); }));
    // The note names the repository the folder is listed under and the branch it stands on, not
    // the folder's own name.
    EXPECT_EQ(messages(), std::vector<std::string>{"app: `side`: fetched"});
}

TEST_F(HostDirectoryMenuTest, ADivergedDefaultBranchStopsTheCheckoutAndPull) {
    // Local main and origin's main each gain a commit of their own.
    rig.sandbox.git(host.path, {"checkout", "-q", "main"});
    // The commit goes to main and the folder then returns to side, so the menu entry still has to
    // switch branches by itself.
    rig.sandbox.commitFile(host.path, "LOCAL", "mine\n", "Local");
    rig.sandbox.git(host.path, {"checkout", "-q", "side"});
    auto other = rig.sandbox.cloneRepository(remote, "other");
    rig.sandbox.commitFile(other.path, "NEWS", "news\n", "News");
    // A third clone moves origin's main on. Host's main is now one commit ahead and one behind,
    // and no fast-forward can join the two.
    rig.sandbox.git(other.path, {"push", "-q", "origin", "main"});
    const auto before = row(host.path)->worktree.branch;

    menuAction(menu().get(), "Checkout and pull default branch")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !rig.errors.entries().empty(); }));
    EXPECT_TRUE(rig.errors.entries()[0].isError);
    // An error alone would not rule out a success note beside it, so every message is looked at.
    for (const auto& message : messages())
        EXPECT_EQ(message.find("checked out and pulled the default branch"), std::string::npos) << message;
    EXPECT_EQ(row(host.path)->worktree.branch, before);
}

// A folder without a recorded origin says so on its row and offers "Record origin…" in its own menu:
// its fetch is refused until the user records the address the window showed, and runs after.
TEST_F(HostDirectoryMenuTest, AFolderWithoutARecordOffersToRecordItsOrigin) {
    // Unlike host, this clone is never passed to sandbox.record, and that omission is what makes
    // its origin unrecorded.
    auto loose = rig.sandbox.cloneRepository(remote, "loose");
    await(rig.dashboard->addHostDirectory(loose.path, app));
    rig.dashboard->setSelection(row(loose.path));
    await(rig.dashboard->refresh(app.path, true));
    rig.errors.clear();
    // Gives null both when the row is not there yet and when it carries no note, so the wait below
    // covers the row's arrival too.
    auto note = [&](const std::string& path) -> QLabel* {
        auto* shown = view->row(path);
        return shown ? shown->content()->findChild<QLabel*>(QStringLiteral("unrecordedNote")) : nullptr;
    };
    ASSERT_TRUE(processEventsUntil([&] { return note(loose.path) != nullptr; }));
    EXPECT_EQ(note(loose.path)->text(), "origin not recorded");
    EXPECT_EQ(note(loose.path)->toolTip(), "Corvanta has no recorded origin for this directory, so it does "
                                           "not fetch, push or ask GitHub for it until you record where it "
                                           "comes from");
    EXPECT_EQ(note(host.path), nullptr) << "its origin is recorded";
    EXPECT_EQ(menuAction(menu().get(), "Record origin…"), nullptr);

    // The menu is held in a variable because it owns the action kept in record, which is triggered
    // only further down, after the refused fetch.
    std::unique_ptr<QMenu> shown(view->rowMenu(loose.path));
    auto* record = menuAction(shown.get(), "Record origin…");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->toolTip(), "Nothing is fetched, pushed or asked of GitHub for this directory until "
                                 "you record where it comes from");
    // Fetch stays in the menu without a recorded origin; the refusal arrives as an error entry
    // that names the folder.
    menuAction(shown.get(), "Fetch")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !messages().empty(); }));
    EXPECT_TRUE(rig.errors.entries()[0].isError);
    EXPECT_NE(messages()[0].find("no recorded origin for " + loose.path), std::string::npos) << messages()[0];
    // Settling comes before clearing, or a late message of the refused fetch could land in the
    // emptied list and be taken for the result of the next step.
    settle(*rig.dashboard);
    rig.errors.clear();

    record->trigger();
    auto box = openedQuestion(QStringLiteral("originConfirmation"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Record where loose is fetched from and pushed to?");
    EXPECT_NE(box->informativeText().toStdString().find(remote), std::string::npos);
    // Cancel is the default, so pressing Enter by habit records nothing.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    auto picture = snapshot(*box, QStringLiteral("host-directory-origin-confirmation"));
    expectDrawn(picture, *box, {box->findChild<QPushButton*>("recordButton")},
                "host-directory-origin-confirmation");
    box->findChild<QPushButton*>("recordButton")->click();
    auto& git = rig.dashboard->service().git;
    // Recording goes on after the click, so the test waits for the mirror to know the folder
    // before it reads the address from it.
    ASSERT_TRUE(processEventsUntil([&] { return RepositoryMirror::isRecorded(git.mirrors, loose.path); }));
    EXPECT_EQ(RepositoryMirror::of(git, loose.path)->remoteURL("origin"), remote);
    ASSERT_TRUE(processEventsUntil([&] { return note(loose.path) == nullptr; }));
    // Replacing the menu deletes the old one together with the action in record, which must not be
    // used from here on.
    shown.reset(view->rowMenu(loose.path));
    EXPECT_EQ(menuAction(shown.get(), "Record origin…"), nullptr);

    settle(*rig.dashboard);
    rig.errors.clear();
    // The same entry that was refused above must now succeed, which ties the refusal to the
    // missing record and to nothing else.
    menuAction(shown.get(), "Fetch")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !messages().empty(); }));
    EXPECT_FALSE(rig.errors.entries()[0].isError) << messages()[0];
}

} // namespace
} // namespace corvanta::testing
