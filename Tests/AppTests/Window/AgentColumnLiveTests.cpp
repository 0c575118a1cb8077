// The agent's terminal live in the main window: the real quolt on a private tmux socket, the sudo
// stand-in, the agent stand-in and real git, read by the application's own dashboard.

#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "CorvantaUI/Panes/TerminalRepresentable+Coordinator.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Window/AgentTerminalView.h"
#include "Window/MainWindow.h"
#include "Window/PrimaryColumn.h"
#include "Window/RootView.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The visible rows of a terminal, each ended by a line feed.
std::string visibleRowsText(const PaneTerminalView& view) {
    // Rows are joined as they stand, so a text that wraps from one row to the next is not found in
    // the result. The texts the test looks for are short enough to fit on one row.
    std::string text;
    for (const auto& row : view.snapshot().visibleRows)
        text += row.text + "\n";
    return text;
}

// The macro has to expand to a string literal, because the two parts are joined at compile time.
const std::string fixtureAgents = CORVANTA_FIXTURES_DIR "/Agents/bin";

// launch() starts its sessions through a copy of the application's service and not through the
// window, so a test refreshes the dashboard before it asks listed() for the new rows.
class AgentColumnLive : public QuoltServerFixture {
protected:
    void SetUp() override {
        QuoltServerFixture::SetUp();
        // The agent: says it is ready, echoes the line it reads, then plays the stand-in's session.
        writeScript("claude", "echo agent-ready-$((6*7))\nIFS= read -r line\necho \"agent-heard-$line\"\n"
                              "exec " +
                                  fixtureAgents + "/claude \"$@\"\n");
        change("CORVANTA_FAKE_HOOK_EVENTS", "pause");
        change("SHARED_WORKSPACE", rig.environment.paths.sharedWorkspace);
        std::filesystem::create_directories(rig.environment.paths.eventsDirectory());
        app = std::make_unique<CorvantaApp>(rig.environment);
        window().resize(1280, 720);
        window().show();
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped on a failed assertion, so the application may not
        // exist yet.
        if (app) {
            window().close();
            // The window's tasks and the hook installation are given time to end while the
            // application still exists. The application is then destroyed before the base fixture
            // is torn down.
            processEventsUntil([&] { return *view().runningTasks() == 0; });
            app->dependencies().hookInstallation().waitForFinished();
            app.reset();
        }
        QuoltServerFixture::TearDown();
    }

    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }

    // A repository with a linked worktree and an agent running in it; the worktree's path.
    std::string launch(const std::string& branch) {
        const std::string repositories = rig.repositoriesDirectory();
        const std::string repository = repositories + "/app";
        // A second launch in the same test finds the repository and adds another worktree to it.
        if (!std::filesystem::exists(repository)) {
            std::filesystem::create_directories(repository);
            git.git(repository, {"init", "-q", "-b", "main"});
            git.configure(repository);
            // The new branch starts at the current commit, so the repository needs one before a
            // worktree is added.
            git.commitFile(repository, "README", "hello\n", "Initial commit");
        }
        const std::string path = rig.environment.paths.sharedWorkspace + "/worktrees/app/" + branch;
        // This makes the branch and its folder in one step. Git refuses a branch that exists, so
        // each launch in a test needs a name of its own.
        git.git(repository, {"worktree", "add", "-q", "-b", branch, path});
        // This is a copy: the runners, tool folders and sandbox answer set below hold for this
        // launch, and the application's own service keeps its own.
        auto service = app->dependencies().service;
        service.runners = {std::make_shared<ClaudeCodeRunner>()};
        service.hostToolFolders = {root / "bin"};
        service.sandboxProblem = {}; // the sudo stand-in plays the sandbox user
        names[path] = service.launchAgent(Worktree{"app", repository, branch, path}, "Start",
                                          AgentKind::claudeCode, {});
        return path;
    }
    // Gives a copy of the row, which does not follow later readings, or nothing when no group
    // lists the path.
    std::optional<WorktreeItem> listed(const std::string& path) {
        for (const auto& group : dashboard().groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    }
    // Null both when there is no column for the path and when its column shows another kind of
    // pane.
    AgentTerminalView* terminalOf(const std::string& path) {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
        return column ? qobject_cast<AgentTerminalView*>(column->pane()) : nullptr;
    }
    // The terminal must not be null, but its pane may still be missing and is asked for again on
    // every check. The limit is a minute, since real processes have to start and answer.
    static bool shows(AgentTerminalView* terminal, const std::string& text) {
        return processEventsUntil(
            [&] {
                return terminal->pane() &&
                       visibleRowsText(*terminal->pane()->terminal()).find(text) != std::string::npos;
            },
            60000);
    }

    // Declared before the application, which is built from its environment, and so destroyed after
    // it.
    AppRig rig;
    GitSandbox git;
    std::unique_ptr<CorvantaApp> app;
    // The session name that each launch returned, by worktree path. Reattach requests use the same
    // name as their key.
    std::map<std::string, std::string> names;
};

TEST_F(AgentColumnLive, TheSelectedRowShowsItsAgentLiveAndKeepsItsTerminalAcrossSwitches) {
    const auto first = launch("topic");
    const auto second = launch("other");
    QCoro::waitFor(dashboard().refresh(std::nullopt, true));
    auto firstRow = listed(first);
    auto secondRow = listed(second);
    ASSERT_TRUE(firstRow && firstRow->session && firstRow->session->paneID);
    ASSERT_TRUE(secondRow && secondRow->session);
    EXPECT_EQ(firstRow->session->name, names[first]);

    dashboard().setSelection(*firstRow);
    auto* terminal = terminalOf(first);
    ASSERT_NE(terminal, nullptr);
    // The script works out 6*7 itself, so the 42 shows that it ran; its source text on the screen
    // would not match.
    ASSERT_TRUE(shows(terminal, "agent-ready-42")) << visibleRowsText(*terminal->pane()->terminal());
    auto* pane = terminal->pane();

    // The keys go in at the widget and must reach the script's read, which ends at Return. The
    // echo of the typed abc alone would not pass, because the agent adds its own agent-heard- in
    // front.
    QTest::keyClicks(pane->terminal(), "abc");
    QTest::keyClick(pane->terminal(), Qt::Key_Return);
    ASSERT_TRUE(shows(terminal, "agent-heard-abc")) << visibleRowsText(*pane->terminal());
    savePictures(window(), "detail-live-agent");

    // Copying all output reads the session's recent lines from the server.
    std::optional<std::optional<std::string>> copied;
    ASSERT_TRUE(pane->terminal()->onCopyAllOutput);
    pane->terminal()->onCopyAllOutput([&](std::optional<std::string> text) { copied = std::move(text); });
    // The outer optional tells whether the callback has come, the inner one whether it brought a
    // text. The callback writes to a local variable, so the test waits for it here.
    ASSERT_TRUE(processEventsUntil([&] { return copied.has_value(); }, 60000));
    ASSERT_TRUE(*copied);
    EXPECT_NE((*copied)->find("agent-heard-abc"), std::string::npos) << **copied;

    // Away and back: the same terminal, attached all along.
    dashboard().setSelection(*secondRow);
    ASSERT_NE(terminalOf(second), nullptr);
    EXPECT_EQ(terminalOf(first), terminal) << "kept alive while hidden";
    EXPECT_FALSE(terminal->state().isActive);
    ASSERT_TRUE(shows(terminalOf(second), "agent-ready-42"));
    dashboard().setSelection(*firstRow);
    ASSERT_EQ(terminalOf(first), terminal);
    EXPECT_EQ(terminal->pane(), pane);
    EXPECT_TRUE(terminal->state().isActive);
    QCoro::waitFor(dashboard().refresh(std::nullopt, true));
    EXPECT_EQ(terminalOf(first), terminal) << "a reading keeps the session's terminal";

    // A reattach request starts a new attach process in the same widget.
    const int before = pane->coordinator().reattachments;
    auto requests = dashboard().reattachRequests();
    // Requests are counts by session name. A name not yet in the map starts at 0, so the first
    // request hands the dashboard a 1.
    requests[names[first]] += 1;
    dashboard().setReattachRequests(requests);
    EXPECT_TRUE(processEventsUntil([&] { return pane->coordinator().reattachments == before + 1; }));
    EXPECT_EQ(terminalOf(first), terminal);
    EXPECT_EQ(terminal->pane(), pane);
    ASSERT_TRUE(shows(terminal, "agent-heard-abc")) << "the screen is drawn again after reattaching";
    EXPECT_FALSE(pane->isStalled());
}

} // namespace
} // namespace corvanta::testing
