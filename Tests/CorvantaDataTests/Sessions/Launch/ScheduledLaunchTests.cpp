/*
 * Checks that a scheduled prompt starts a session in a worktree tied to its due time. The launch
 * first checks that the repository lies in the shared workspace, then creates the worktree or
 * finds it there, and for one found asks whether its session still lives before it starts the
 * agent. The pipeline recorder notes the worktree and start steps in the order they happen.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/Launch/ScheduledLaunch.h"
#include "CorvantaDataTests/Sessions/PipelineRecorder.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::PipelineRecorder;
using testing::SessionFixture;
using Words = std::vector<std::string>;

// The functions given to launch capture the rig, so tests steer it through live and read asked
// afterwards. launch is declared after the members it is built from, since members are built in
// order.
struct ScheduleRig {
    SessionFixture fixture;
    Repository repository = fixture.sandbox.makeRepository("shared/repositories/app-folder");
    PipelineRecorder recorder{fixture.git, fixture.paths.sharedWorkspace + "/worktrees"};
    std::set<std::string> live;
    Words asked; // the worktrees asked about
    ScheduledLaunch launch{fixture.git, recorder.pipeline(),
                           [this](const std::string& folder) {
                               // The closing slash keeps out a sibling folder whose name merely
                               // begins like the workspace's.
                               if (!folder.starts_with(fixture.paths.sharedWorkspace + "/"))
                                   throw CommandError(
                                       "launch in " + folder,
                                       ProcessResult{1, "", "outside the shared workspace", false});
                           },
                           [this](const std::string& path) {
                               asked.push_back(path);
                               return live.contains(path);
                           }};
    ScheduledPrompt prompt{repository.path};

    ScheduleRig() {
        prompt.name = "Nightly tidy";
        prompt.prompt = "Tidy the imports";
        prompt.agent = AgentKind::codexCLI;
    }
};

TEST(ScheduledLaunchTests, aRunStartsInItsOwnWorktreeWithoutEmptyOptions) {
    ScheduleRig rig;
    auto due = Date::fromUtc(2026, 12, 14, 6);
    auto branch = rig.prompt.branch(due);

    auto name = rig.launch.launchScheduledPrompt(rig.prompt, due);

    auto path = rig.fixture.paths.sharedWorkspace + "/worktrees/app-folder/" + branch;
    Repository byPath{"app-folder", rig.repository.path, std::nullopt};
    EXPECT_EQ(rig.recorder.starts,
              (std::vector<PipelineRecorder::Start>{
                  {"Tidy the imports", AgentKind::codexCLI, {}, byPath, branch, path, std::nullopt}}));
    EXPECT_EQ(name, SessionName::make("app-folder", branch, AgentKind::codexCLI));
    EXPECT_EQ(rig.fixture.git.currentBranch(path), branch);
    EXPECT_TRUE(rig.asked.empty());

    rig.prompt.model = "gpt-5.5";
    // 86400 seconds later is the next day, so the branch and the worktree differ from the first
    // run's.
    rig.launch.launchScheduledPrompt(rig.prompt, due.adding(86400));
    EXPECT_EQ(rig.recorder.starts.back().options, (AgentLaunchOptions{"gpt-5.5", std::nullopt}));
    EXPECT_NE(rig.recorder.starts.back().path, path);
}

// The same due time finds the same worktree. With a live session there the old name is returned
// and no step is taken; with an ended one there is a start step but no worktree step. asked holds
// the path twice, once for each repeat and not for the first run.
TEST(ScheduledLaunchTests, aRunWhoseSessionLivesStartsNothingAndOneThatEndedStartsAgainInItsWorktree) {
    ScheduleRig rig;
    auto due = Date::fromUtc(2026, 12, 14, 6);
    auto first = rig.launch.launchScheduledPrompt(rig.prompt, due);
    auto path = rig.recorder.starts.back().path;
    rig.recorder.steps.clear();

    rig.live.insert(path);
    EXPECT_EQ(rig.launch.launchScheduledPrompt(rig.prompt, due), first);
    EXPECT_TRUE(rig.recorder.steps.empty());

    rig.live.clear();
    EXPECT_EQ(rig.launch.launchScheduledPrompt(rig.prompt, due), first);
    EXPECT_EQ(rig.recorder.steps, (Words{"start"}));
    EXPECT_EQ(rig.recorder.starts.back().path, path);
    EXPECT_EQ(rig.asked, (Words{path, path}));
}

TEST(ScheduledLaunchTests, aRepositoryOutsideTheSharedWorkspaceFailsBeforeAnythingIsRead) {
    ScheduleRig rig;
    auto outside = rig.fixture.sandbox.makeRepository("elsewhere");
    rig.prompt.repositoryPath = outside.path;
    // Forgets whatever making the repositories recorded, so a command found below would be the
    // launch's own.
    rig.fixture.recorded.runner->clear();

    EXPECT_THROW(rig.launch.launchScheduledPrompt(rig.prompt, Date::fromUtc(2026, 12, 14)), CommandError);
    EXPECT_TRUE(rig.fixture.recorded.runner->commands().empty());
    EXPECT_TRUE(rig.recorder.steps.empty());
}

TEST(ScheduledLaunchTests, aFailedStartLeavesTheWorktreeForTheNextCall) {
    ScheduleRig rig;
    auto pipeline = rig.recorder.pipeline();
    // Copied before the field is replaced, as the wrapper below calls it. failures is 1 at the
    // first call, which throws, and 0 at the second, which goes through.
    auto start = pipeline.start;
    int failures = 1;
    pipeline.start = [&](auto&&... arguments) {
        if (failures-- > 0)
            throw std::runtime_error("terminal server down");
        return start(arguments...);
    };
    rig.launch.pipeline = pipeline;
    auto due = Date::fromUtc(2026, 12, 14, 6);

    EXPECT_THROW(rig.launch.launchScheduledPrompt(rig.prompt, due), std::runtime_error);
    rig.launch.launchScheduledPrompt(rig.prompt, due);
    // One worktree step for two calls: the failed call made it and the second reused it. The throw
    // came before the recorder's start, so it left no step.
    EXPECT_EQ(rig.recorder.steps, (Words{"worktree " + rig.prompt.branch(due), "start"}));
}

} // namespace
} // namespace corvanta
