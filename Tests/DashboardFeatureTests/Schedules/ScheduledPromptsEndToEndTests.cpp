// A due prompt run end to end: the real session service and quolt server on a private tmux socket,
// the sudo and agent stand-ins and a real repository.

#include "CorvantaDomain/Sessions/SessionName.h"
#include "DashboardFeatureTests/Schedules/ScheduleRig.h"
#include "TestSupport/LiveAgentFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace corvanta {
namespace {

struct ScheduledPromptsEndToEnd : testing::LiveAgentFixture {
    std::unique_ptr<testing::DashboardRig> rig;

    void SetUp() override {
        LiveAgentFixture::SetUp();
        rig = std::make_unique<testing::DashboardRig>();
        useWorkspace(*rig);
    }
    void TearDown() override {
        rig.reset();
        LiveAgentFixture::TearDown();
    }

    SessionService service() { return liveService(*rig); }

    std::string recorded() {
        std::ifstream file(root / "record", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(ScheduledPromptsEndToEnd, ADuePromptStartsItsAgentOnTheRunsBranchAndRecordsTheSession) {
    auto repository = rig->makeRepository("app");
    ScheduledPrompt prompt(repository.path);
    prompt.name = "Nightly tidy";
    // Handed to the agent as it is: nothing of it reaches a shell.
    prompt.prompt = "Tidy the imports; don't run $(touch " + (root / "pwned") + ") or `id`";
    prompt.schedule.timeZoneIdentifier = "UTC";
    auto due = Date::fromUtc(2026, 12, 14, 9);
    prompt.nextRun = due;
    rig->store.updatePersisting([&](AppMetadata& record) { record.scheduledPrompts = {prompt}; });

    ErrorLog errors;
    ScheduledPromptsModel model(rig->store, service(), rig->defaults, errors);
    model.now = [] { return Date::fromUtc(2026, 12, 14, 9, 30); };
    testing::await(model.runDue());

    auto branch = prompt.branch(due);
    auto session = SessionName::make("app", branch, AgentKind::claudeCode);
    ASSERT_EQ(model.prompts().size(), 1u);
    const auto& stored = model.prompts()[0];
    EXPECT_EQ(stored.lastError, std::nullopt) << ::testing::PrintToString(errors.entries().size());
    EXPECT_EQ(stored.lastSession, session);
    EXPECT_EQ(stored.lastRun, Date::fromUtc(2026, 12, 14, 9, 30));
    EXPECT_EQ(stored.nextRun, Date::fromUtc(2026, 12, 15, 9));
    EXPECT_EQ(rig->store.loadFromDisk().scheduledPrompts, model.prompts());
    EXPECT_TRUE(errors.entries().empty());

    // The worktree of the run, on its own branch, with the agent started in it on the prompt.
    auto worktrees = rig->service().git.worktrees(repository);
    auto found = std::find_if(worktrees.begin(), worktrees.end(),
                              [&](const Worktree& worktree) { return worktree.branch == branch; });
    ASSERT_NE(found, worktrees.end());
    ASSERT_TRUE(
        testing::eventually([&] { return recorded().find("Tidy the imports") != std::string::npos; }));
    EXPECT_NE(recorded().find(prompt.prompt), std::string::npos) << recorded();
    EXPECT_FALSE(std::filesystem::exists(root / "pwned"));

    // Triggered again for the same occurrence (a copy of the run before it was recorded), the service
    // finds the live session and starts nothing new.
    EXPECT_EQ(service().launchScheduledPrompt(prompt, due), session);
}

} // namespace
} // namespace corvanta
