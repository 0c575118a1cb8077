#pragma once

// A live launch: the real quolt server on a private tmux socket, the sudo and agent stand-ins on the
// path, real git, and a launch rig whose dashboard model starts agents through the real session
// service. The Claude Code stand-in keeps its pane until it reads a line; every stand-in notes its
// arguments in "record" under the fixture's root.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "DashboardFeatureTests/Launch/LaunchRig.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace corvanta::testing {

class LiveLaunchFixture : public QuoltServerFixture {
protected:
    inline static const std::string agents = CORVANTA_FIXTURES_DIR "/Agents/bin";

    void SetUp() override {
        QuoltServerFixture::SetUp();
        if (HasFatalFailure())
            return;
        change("PATH", agents + ":" + std::getenv("PATH"));
        change("CORVANTA_FAKE_HOOK_EVENTS", "pause");
        change("CORVANTA_FAKE_AGENT_RECORD", root / "record");
        launch = std::make_unique<LaunchRig>([this](DashboardRig& rig) {
            change("SHARED_WORKSPACE", rig.paths.sharedWorkspace);
            std::filesystem::create_directories(rig.paths.eventsDirectory());
            auto service = rig.service();
            service.quolt =
                QuoltClient(runner, SandvaultLauncher{"tester"}, false, std::nullopt, narration.reporter());
            service.runners = {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()};
            service.hostToolFolders = {agents};
            return service;
        });
    }
    void TearDown() override {
        launch.reset();
        QuoltServerFixture::TearDown();
    }

    std::unique_ptr<LaunchRig> launch;
};

} // namespace corvanta::testing
