// The sidebar over the model's own reading of a live agent: the real quolt server on a private tmux
// socket, the agent stand-in and real git.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaUI/Foundation/OwnerAvatarStore.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"
#include "TestSupport/LiveAgentFixture.h"

#include <QLabel>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Launches an agent in a worktree through a live service, lets a DashboardModel read it, and
// checks what the resulting DashboardView draws. The fixture's own SetUp comes first, then the rig
// is given its workspace. In the test the launch precedes the model's refresh, and the refresh
// precedes the view, so the row already carries the session when it is inspected.
struct SidebarLiveRow : testing::LiveAgentFixture {
    std::optional<testing::DashboardRig> rig{std::in_place};

    void SetUp() override {
        LiveAgentFixture::SetUp();
        useWorkspace(*rig);
    }
};

TEST_F(SidebarLiveRow, ARunningAgentShowsItsMarksOnItsRow) {
    auto app = rig->makeRepository("app");
    auto path = rig->addWorktree(app, "topic", "topic");
    auto service = liveService(*rig, {std::make_shared<ClaudeCodeRunner>()});
    service.launchAgent(Worktree{"app", app.path, "topic", path}, "Start", AgentKind::claudeCode, {});

    DashboardModel model(service, rig->store, GitHubClient(rig->refusing, [] { return true; }),
                         LaunchProgress::make(), rig->environment(service));
    // The row's session comes from this reading, so it has to be complete before the view is
    // built.
    testing::await(model.refresh(std::nullopt, true));
    ObservableDefaults observed(*rig->defaults);
    OwnerAvatarStore avatars(OwnerAvatarStore::Options{QUrl("http://127.0.0.1:9/"), rig->sandbox / "avatars",
                                                       [] { return false; }});
    DashboardView view(model, observed, avatars, SidebarActions{}, "/home/nobody", false);
    view.resize(300, 200);
    view.show();

    auto* row = view.row(path);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->content()->values().item.session);
    const auto mark = row->content()->findChild<QWidget*>("leadingIcon")->property("symbolName").toString();
    // A live agent's state can vary from run to run, so a family of symbols is accepted instead of
    // one name.
    EXPECT_TRUE(mark == "circle.dotted" || mark.endsWith(".circle") || mark.endsWith(".circle.fill"))
        << mark.toStdString();
    auto* agent = row->content()->findChild<QLabel*>("agentMark");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->accessibleName(), "Claude");
    EXPECT_EQ(row->content()->findChild<QLabel*>("counts")->text(), "");
    // The agent works in the topic worktree, so the main checkout's row still reads "idle" while
    // the agent's own row shows no text there.
    EXPECT_EQ(view.row(app.path)->content()->findChild<QLabel*>("counts")->text(), "idle");
    // Keeps a picture of the sidebar beside the test binary; failing to write it fails the test.
    ASSERT_TRUE(view.grab().save(
        QString::fromStdString(std::string(CORVANTA_TEST_BINARY_DIR) + "/sidebar-live-session.png")));
}

} // namespace
} // namespace corvanta
