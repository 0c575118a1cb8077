// A start from the create-session pane into an existing worktree, end to end: the real quolt server on
// a private tmux socket, the sudo and agent stand-ins, real git and the model's launch pipeline.

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Launch/CreateSessionPane.h"
#include "DashboardFeature/Launch/LaunchFailureView.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "TestSupport/LiveLaunchFixture.h"

#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::processEventsUntil;

// Drives the create-session pane as a user would: fill in the prompt, click submit, then pump the
// event loop while the rig's clock is moved on by hand. A model and effort that the model itself
// offers are stored before a pane is built over the same defaults. One start succeeds and has to
// be listed before the pane's callback runs; the other is blocked on disk, so its failure has to
// reach both the model and the pane without the callback.
struct CreateSessionPaneEndToEnd : testing::LiveLaunchFixture {
    void SetUp() override {
        LiveLaunchFixture::SetUp();
        // A fatal assertion in the base only returns from the base's own SetUp, so without this
        // check the lines below would still dereference `launch`.
        if (HasFatalFailure())
            return;
        auto choices = launch->model->launchChoices(AgentKind::claudeCode);
        launch->rig.defaults->set(AgentSessionForm::agentModelKey, UserDefaults::Value(choices.defaultModel));
        launch->rig.defaults->set(AgentSessionForm::agentEffortKey,
                                  UserDefaults::Value(choices.defaultEffort));
    }

    // Submits what is typed and lets the launch's half-second pauses pass until the start is over.
    void startAndFinish(CreateSessionPane& pane, const std::string& prompt) {
        pane.form()->editor()->setPlainText(QString::fromStdString(prompt));
        pane.form()->submitButton()->click();
        // Checked before events are pumped: if the click had not begun the start, the loop below
        // would be skipped and the helper would return as if the launch were over.
        ASSERT_TRUE(pane.form()->isStarting());
        auto& clock = launch->rig.clock;
        while (pane.form()->isStarting()) {
            // Each turn waits until the start is over or something waits on the clock, so time
            // never moves before a pause is registered. The 60 seconds are real time and apply to
            // each turn, not to the whole launch.
            ASSERT_TRUE(processEventsUntil([&] { return !pane.form()->isStarting() || clock.pending() > 0; },
                                           std::chrono::seconds(60)));
            // The wait may have ended because the start did; then no pause is left to advance.
            if (pane.form()->isStarting())
                clock.advanceAndDeliver(0.5);
        }
    }
};

TEST_F(CreateSessionPaneEndToEnd, AStartInTheWorktreeRunsTheAgentAndThenOnStarted) {
    auto& rig = *launch;
    ObservableDefaults defaults(*rig.rig.defaults);
    auto topic = rig.row(rig.topic)->worktree;
    int started = 0;
    bool listedWhenStarted = false;
    CreateSessionPane pane(topic, *rig.model, defaults, false, nullptr, nullptr, nullptr,
                           [&]() -> QCoro::Task<> {
                               ++started;
                               auto row = rig.row(rig.topic);
                               // Read inside the callback, because a look after startAndFinish
                               // could not tell whether the listing came before or after it.
                               listedWhenStarted = row && row->session.has_value();
                               co_return;
                           });
    startAndFinish(pane, "Carry on with the login page");
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(listedWhenStarted) << "onStarted runs once the session is listed";
    auto row = rig.row(rig.topic);
    ASSERT_TRUE(row && row->session);
    EXPECT_NE(row->session->name.find("topic"), std::string::npos);
    EXPECT_TRUE(rig.placeholders(rig.app).empty()) << "a start in a worktree shows no placeholder";
    EXPECT_FALSE(rig.model->launchFailures().contains(rig.topic));
}

TEST_F(CreateSessionPaneEndToEnd, AFailedStartShowsItsFailureAndSkipsOnStarted) {
    auto& rig = *launch;
    ObservableDefaults defaults(*rig.rig.defaults);
    // The prompts folder cannot be made: the launch fails before the agent starts.
    std::filesystem::remove_all(rig.rig.paths.sharedWorkspace + "/corvanta");
    // The folder has to be removed first, since a file cannot be written where a directory stands.
    testing::writeFile(rig.rig.paths.sharedWorkspace + "/corvanta", "a file where the prompts folder goes");
    auto topic = rig.row(rig.topic)->worktree;
    int started = 0;
    CreateSessionPane pane(topic, *rig.model, defaults, false, nullptr, nullptr, nullptr,
                           [&]() -> QCoro::Task<> {
                               ++started;
                               co_return;
                           });
    startAndFinish(pane, "Carry on");
    EXPECT_EQ(started, 0);
    ASSERT_TRUE(rig.model->launchFailures().contains(rig.topic));
    ASSERT_NE(pane.failureView(), nullptr);
    EXPECT_EQ(pane.failureView()->failure().draft.text, "Carry on");
}

} // namespace
} // namespace corvanta
