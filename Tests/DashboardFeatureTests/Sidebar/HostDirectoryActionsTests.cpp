// The host-directory rows' context menu over a model on real repositories: its entries with and
// without a pull request, the copies, forgetting the folder, and a checkout-and-pull that stops on a
// diverged branch.
#include "DashboardFeatureTests/Sidebar/MenuLines.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

struct HostDirectoryMenuTest : ::testing::Test {
    void TearDown() override { settle(*rig.dashboard); }

    SidebarRig rig;
    std::string remote = rig.sandbox.makeBareRemote("remote.git");
    Repository app = rig.makeRepository("app");
    Repository host;
    std::unique_ptr<DashboardView> view;

    void SetUp() override {
        rig.sandbox.git(app.path, {"remote", "add", "origin", remote});
        rig.sandbox.git(app.path, {"push", "-q", "-u", "origin", "main"});
        rig.sandbox.git(app.path, {"remote", "set-head", "origin", "main"});
        rig.sandbox.record(app.path); // as the user recorded it
        host = rig.sandbox.cloneRepository(remote, "host notes ö");
        rig.sandbox.record(host.path); // as the user recorded it
        rig.sandbox.git(host.path, {"checkout", "-q", "-b", "side"});
        await(rig.dashboard->refresh(std::nullopt, true));
        await(rig.dashboard->addHostDirectory(host.path, app));
        rig.errors.clear();
        view = rig.view();
        view->show();
    }
    std::optional<WorktreeItem> row(const std::string& path) const {
        for (const auto& group : rig.dashboard->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    }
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
    EXPECT_EQ(menuLines(menu().get()), (std::vector<std::string>{fetch, pull, "—", copy, "—", forget}));

    PullRequestSummary summary;
    summary.number = 42;
    summary.url = "https://github.com/acme/app/pull/42";
    rig.pullRequests[host.path] = summary;
    auto shown = menu();
    EXPECT_EQ(
        menuLines(shown.get()),
        (std::vector<std::string>{fetch, pull, "—", copy,
                                  "Copy pull request URL | Copy the URL of pull request #42", "—", forget}));
    menuAction(shown.get(), "Copy pull request URL")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), summary.url);
    menuAction(shown.get(), "Copy path")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), host.path);
}

TEST_F(HostDirectoryMenuTest, ForgettingTheSelectedFolderDeselectsItAndLeavesTheDisk) {
    rig.dashboard->setSelection(row(host.path));
    menuAction(menu().get(), "Forget this directory")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !row(host.path); }));
    EXPECT_FALSE(rig.dashboard->selection());
    EXPECT_TRUE(std::filesystem::exists(host.path + "/README"));
    EXPECT_FALSE(rig.store.load().hostDirectories.contains(app.path));
}

TEST_F(HostDirectoryMenuTest, FetchNotesItUnderTheRowsBranch) {
    rig.dashboard->setSelection(row(host.path));
    await(rig.dashboard->refresh(app.path, true)); // the selected folder's branch is read
    menuAction(menu().get(), "Fetch")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !messages().empty(); }));
    EXPECT_EQ(messages(), std::vector<std::string>{"app: `side`: fetched"});
}

TEST_F(HostDirectoryMenuTest, ADivergedDefaultBranchStopsTheCheckoutAndPull) {
    // Local main and origin's main each gain a commit of their own.
    rig.sandbox.git(host.path, {"checkout", "-q", "main"});
    rig.sandbox.commitFile(host.path, "LOCAL", "mine\n", "Local");
    rig.sandbox.git(host.path, {"checkout", "-q", "side"});
    auto other = rig.sandbox.cloneRepository(remote, "other");
    rig.sandbox.commitFile(other.path, "NEWS", "news\n", "News");
    rig.sandbox.git(other.path, {"push", "-q", "origin", "main"});
    const auto before = row(host.path)->worktree.branch;

    menuAction(menu().get(), "Checkout and pull default branch")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !rig.errors.entries().empty(); }));
    EXPECT_TRUE(rig.errors.entries()[0].isError);
    for (const auto& message : messages())
        EXPECT_EQ(message.find("checked out and pulled the default branch"), std::string::npos) << message;
    EXPECT_EQ(row(host.path)->worktree.branch, before);
}

} // namespace
} // namespace corvanta::testing
