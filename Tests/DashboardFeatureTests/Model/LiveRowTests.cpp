// A live agent row end to end: the real quolt server on a private tmux socket, the sudo and agent
// stand-ins, real git, and the dashboard model reading it all through the session service.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

const std::string agents = CORVANTA_FIXTURES_DIR "/Agents/bin";

struct LiveRow : testing::QuoltServerFixture {
    // Made first, as the session service's own server tests make their git sandbox.
    std::optional<testing::DashboardRig> rig{std::in_place};

    void SetUp() override {
        QuoltServerFixture::SetUp();
        change("PATH", agents + ":" + std::getenv("PATH"));
        // The Claude Code stand-in keeps its pane until it reads a line.
        change("CORVANTA_FAKE_HOOK_EVENTS", "pause");
        change("CORVANTA_FAKE_AGENT_RECORD", root / "record");
        change("SHARED_WORKSPACE", rig->paths.sharedWorkspace);
        std::filesystem::create_directories(rig->paths.eventsDirectory());
    }
};

TEST_F(LiveRow, ARunningAgentShowsOnItsRowThroughTheModel) {
    auto app = rig->makeRepository("app");
    auto path = rig->addWorktree(app, "topic", "topic");
    QuoltClient quolt(runner, SandvaultLauncher{"tester"}, false, std::nullopt, narration.reporter());
    auto service = rig->service();
    service.quolt = quolt;
    service.runners = {std::make_shared<ClaudeCodeRunner>()};
    service.hostToolFolders = {agents};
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
