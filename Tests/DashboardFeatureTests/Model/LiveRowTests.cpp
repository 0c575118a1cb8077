// A live agent row end to end: the real quolt server on a private tmux socket, the sudo and agent
// stand-ins, real git, and the dashboard model reading it all through the session service.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"
#include "TestSupport/LiveAgentFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

struct LiveRow : testing::LiveAgentFixture {
    // Made first, as the session service's own server tests make their git sandbox.
    std::optional<testing::DashboardRig> rig{std::in_place};

    void SetUp() override {
        LiveAgentFixture::SetUp();
        useWorkspace(*rig);
    }
};

TEST_F(LiveRow, ARunningAgentShowsOnItsRowThroughTheModel) {
    auto app = rig->makeRepository("app");
    auto path = rig->addWorktree(app, "topic", "topic");
    auto service = liveService(*rig, {std::make_shared<ClaudeCodeRunner>()});
    auto name =
        service.launchAgent(Worktree{"app", app.path, "topic", path}, "Start", AgentKind::claudeCode, {});

    DashboardModel model(service, rig->store, GitHubClient(rig->refusing, [] { return true; }),
                         LaunchProgress::make(), rig->environment(service));
    testing::await(model.refresh(std::nullopt, true));
    ASSERT_EQ(model.groups().size(), 1u);
    std::optional<AgentSession> session;
    for (const auto& item : model.groups()[0].items)
        if (item.worktree.path == path)
            session = item.session;
    ASSERT_TRUE(session);
    EXPECT_EQ(session->name, name);
    EXPECT_EQ(session->status, SessionStatus::running);
    EXPECT_TRUE(rig->gate->calls()[0].readingPanes);
}

} // namespace
} // namespace corvanta
