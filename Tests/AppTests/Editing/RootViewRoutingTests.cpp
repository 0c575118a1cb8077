/*
 * Drives the shown main window from three sides and checks what it does in answer: a request
 * written into the defaults, a new list of dashboard groups, and a file placed in the edit spool.
 * Each test starts once the dashboard has loaded, acts from outside the window, and reads the
 * outcome back from the defaults, the root view or the shared error log. The event loop must run
 * for the window's background work, so the waits go through processEventsUntil.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvanta::testing {
namespace {

// The shown main window: its observers route the requests and its follower serves the spool.
class RootViewRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<CorvantaApp>(rig.environment);
        app->mainWindow().show();
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    }
    void TearDown() override {
        // Closed first, then the event loop runs until the root view counts no running task, all
        // while the application they belong to still exists.
        app->mainWindow().close();
        EXPECT_TRUE(processEventsUntil([&] { return *app->mainWindow().rootView().runningTasks() == 0; }));
        app->dependencies().hookInstallation().waitForFinished();
    }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    UserDefaults& defaults() { return *app->dependencies().defaults; }

    // Declared before the application, so it is destroyed after it and the environment outlives
    // its user.
    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
};

TEST_F(RootViewRoutingTest, AnOpenRequestIsRoutedWhenItsCounterMoves) {
    defaults().set("editorFilePath", "src/a.c");
    defaults().set("editorFileLine", 5);
    defaults().set("editorFileWorktree", "/w/app/fix");
    // The counter moves last, when path, line and worktree are already in place; moved earlier, it
    // could announce a request that is only half written.
    defaults().set("editorFileRequest", defaults().integer("editorFileRequest") + 1);
    ASSERT_TRUE(processEventsUntil([&] { return defaults().contains("editorFilePath.utility./w/app/fix"); }));
    EXPECT_EQ(defaults().string("editorFilePath.utility./w/app/fix"), "src/a.c");
    EXPECT_EQ(defaults().integer("editorFileLine.utility./w/app/fix"), 5);
    EXPECT_EQ(defaults().string("utilityTab"), "editor");
}

TEST_F(RootViewRoutingTest, AnAgentStartingInAWorktreeClosesItsCentreEditor) {
    const std::string path = "/w/app/fix";
    app->mainWindow().rootView().setCentreEditorPaths({path});
    defaults().set("editorFilePath.centre." + path, "src/main.c");
    defaults().set("editorFileLine.centre." + path, 40);
    RepositoryGroup group;
    group.repository = Repository{"app", "/r/app", std::nullopt};
    WorktreeItem item;
    item.worktree = Worktree{"app", "/r/app", "fix", path, false};
    item.session = AgentSession{"corvanta--app--fix--claude", AgentKind::claudeCode, SessionStatus::running};
    group.items = {item};
    // The checks follow with no turn of the event loop, so the running session must move path and
    // line from the centre keys to the utility keys within this call.
    dashboard().setGroups({group});
    EXPECT_TRUE(app->mainWindow().rootView().centreEditorPaths().empty());
    EXPECT_EQ(defaults().string("editorFilePath.centre." + path), "");
    EXPECT_EQ(defaults().string("editorFilePath.utility." + path), "src/main.c");
    EXPECT_EQ(defaults().integer("editorFileLine.utility." + path), 40);
    EXPECT_EQ(defaults().string("utilityTab"), "editor");
}

TEST_F(RootViewRoutingTest, TheWindowFollowsTheEditSpool) {
    auto spool = rig.environment.paths.editsDirectory();
    std::filesystem::create_directories(spool);
    const std::string path = rig.home / "nowhere";
    std::ofstream(spool + "/select.partial")
        << R"({"kind":"select","path":")" << path << R"(","workingDirectory":"/","processIdentifier":)"
        << getpid() << "}";
    // The rename makes the finished file appear under its final name in one step, so the follower
    // cannot read half a request.
    std::filesystem::rename(spool + "/select.partial", spool + "/select.request");
    ASSERT_TRUE(processEventsUntil([&] { return !std::filesystem::exists(spool + "/select.request"); }));
    const auto& entries = ErrorLog::shared().entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.message == "Not a worktree Corvanta knows: " + path;
    }));
}

} // namespace
} // namespace corvanta::testing
