#pragma once

// A live launch: the live agent road with a launch rig whose dashboard model starts agents through
// the real session service.

#include "DashboardFeatureTests/Launch/LaunchRig.h"
#include "TestSupport/LiveAgentFixture.h"

#include <memory>

namespace corvanta::testing {

class LiveLaunchFixture : public LiveAgentFixture {
protected:
    void SetUp() override {
        LiveAgentFixture::SetUp();
        if (HasFatalFailure())
            return;
        launch = std::make_unique<LaunchRig>([this](DashboardRig& rig) {
            useWorkspace(rig);
            return liveService(rig);
        });
    }
    void TearDown() override {
        launch.reset();
        LiveAgentFixture::TearDown();
    }

    std::unique_ptr<LaunchRig> launch;
};

} // namespace corvanta::testing
