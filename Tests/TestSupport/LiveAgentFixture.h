#pragma once

// The live agent road: the real quolt server on a private tmux socket, the sudo and agent stand-ins
// first on the path, and a dashboard rig's session service that starts agents through that server.
// The Claude Code stand-in keeps its pane until it reads a line; every stand-in notes its arguments
// in "record" under the fixture's root.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::testing {

class LiveAgentFixture : public QuoltServerFixture {
protected:
    inline static const std::string agents = CORVANTA_FIXTURES_DIR "/Agents/bin";

    void SetUp() override {
        QuoltServerFixture::SetUp();
        if (HasFatalFailure())
            return;
        change("PATH", agents + ":" + std::getenv("PATH"));
        change("CORVANTA_FAKE_HOOK_EVENTS", "pause");
        change("CORVANTA_FAKE_AGENT_RECORD", root / "record");
    }

    // Points the stand-ins at the rig's shared workspace and makes its events folder.
    void useWorkspace(const DashboardRig& rig) {
        change("SHARED_WORKSPACE", rig.paths.sharedWorkspace);
        std::filesystem::create_directories(rig.paths.eventsDirectory());
    }

    // The rig's session service over this fixture's server, with the agent tools given and the
    // stand-ins' folder as the host's tool folder.
    SessionService liveService(DashboardRig& rig,
                               std::vector<std::shared_ptr<const AgentRunner>> runners = {
                                   std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()}) {
        auto service = rig.service();
        service.quolt = client();
        service.runners = std::move(runners);
        service.hostToolFolders = {agents};
        return service;
    }
};

} // namespace corvanta::testing
