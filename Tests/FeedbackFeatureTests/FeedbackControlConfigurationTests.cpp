// The feedback control's configuration: the loading view, the push setting and the bindings that
// write the stored record.

#include "CorvantaUI/Status/LaunchProgressView.h"
#include "FeedbackFeatureTests/FeedbackControlRig.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

PullRequestSummary openPullRequest(std::int64_t number) {
    PullRequestSummary summary;
    summary.number = number;
    summary.url = "https://github.com/o/r/pull/" + std::to_string(number);
    summary.headBranch = "topic";
    summary.headCommit = "abc";
    return summary;
}

// A state document that cannot be replaced: its folder became a file.
void breakStore(FeedbackRig& rig) {
    // The folder has to go first, since a stream cannot open a path that is a directory and the
    // file would then never be written.
    std::filesystem::remove_all(rig.folder / "state");
    std::ofstream(rig.folder / "state") << "x";
}

// Runs three controls through two openings. The loading view and the settings exclude each other:
// the settings are hidden until the first reload ends, with or without an error, and no later
// reload brings the loading view back.
TEST(FeedbackControlConfigurationTest, LoadingShowsUntilTheFirstReloadEndsAndNeverAgain) {
    struct Case {
        const char* name;
        bool localOnly;
        bool reloadFails;
        std::string waitingOn;
    };
    const std::vector<Case> cases{
        {"local findings", true, false, "Waiting on local review findings"},
        {"a pull request", false, false, "Waiting on this branch\u2019s pull request"},
        {"a failed first reload ends it all the same", true, true, "Waiting on local review findings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackControlRig rig;
        auto operations = rig.operations();
        if (c.reloadFails)
            operations.recoverFeedback = [](const PullRequestAutomation&) {
                // Thrown from a step of the reload, so the third case proves that an error also
                // ends the loading state instead of leaving the view up for good.
                throw std::runtime_error("State unreadable");
            };
        auto inputs = rig.inputs();
        inputs.localOnly = c.localOnly;
        FeedbackControl control(operations, inputs, rig.defaults);
        std::unique_ptr<QWidget> section(control.makeConfigurationSection(nullptr));
        auto* loading = section->findChild<LaunchProgressView*>();
        ASSERT_NE(loading, nullptr);
        ASSERT_EQ(loading->shownSteps().size(), 1u);
        EXPECT_EQ(loading->shownSteps()[0].text, c.waitingOn);
        EXPECT_TRUE(section->findChild<QWidget*>("feedbackSettings")->isHidden());

        control.setPresented(true);
        // The view is looked up anew in each round because it is deleted when loading ends; the
        // pointer taken above must not be used after this.
        ASSERT_TRUE(processEventsUntil([&] { return !section->findChild<LaunchProgressView*>(); }));
        EXPECT_FALSE(section->findChild<QWidget*>("feedbackSettings")->isHidden());
        // The message is empty exactly in the cases whose reload succeeds.
        EXPECT_EQ(control.message().isEmpty(), !c.reloadFails);
        EXPECT_EQ(section->findChild<QCheckBox*>() != nullptr, !c.localOnly)
            << "the push setting belongs to a pull request";

        // Closed and opened again, a reload runs, but the settings stay in place.
        control.setPresented(false);
        control.setPresented(true);
        EXPECT_EQ(control.reloadsStarted(), 2);
        ASSERT_TRUE(processEventsUntil([&] { return control.reloadsFinished() == 2; }));
        // Lets queued redraws happen first, so a loading view that wrongly came back would be seen
        // by the next check.
        QCoreApplication::processEvents();
        EXPECT_EQ(section->findChild<LaunchProgressView*>(), nullptr);
        EXPECT_FALSE(section->findChild<QWidget*>("feedbackSettings")->isHidden());
        // A section built after the first reload asks the control for its state at that moment, so
        // it starts directly with the settings.
        std::unique_ptr<QWidget> later(control.makeConfigurationSection(nullptr));
        EXPECT_EQ(later->findChild<LaunchProgressView*>(), nullptr) << "a section made later has none";
        EXPECT_FALSE(later->findChild<QWidget*>("feedbackSettings")->isHidden());
    }
}

// Follows the push box through four states: no pull request, a user's click, a change made
// elsewhere and a write that fails.
TEST(FeedbackControlConfigurationTest, PushSettingNeedsAPullRequestAndWritesTheStoredRecord) {
    FeedbackControlRig rig;
    auto inputs = rig.inputs();
    // Not local, yet without a summary: the box is there, because it belongs to pull requests, but
    // it is disabled, because none is known.
    inputs.localOnly = false;
    FeedbackControl local(rig.operations(), inputs, rig.defaults);
    std::unique_ptr<QWidget> localSection(local.makeConfigurationSection(nullptr));
    auto* localPush = localSection->findChild<QCheckBox*>("feedbackPushAutomatically");
    ASSERT_NE(localPush, nullptr);
    EXPECT_FALSE(localPush->isEnabled()) << "a record without a pull request pushes nothing";
    EXPECT_EQ(localPush->parentWidget()->toolTip(),
              "Shared by all sources; pushes wait until local review rounds finish")
        << "the host carries the help over the disabled box";

    inputs.summary = openPullRequest(7);
    FeedbackControl control(rig.operations(), inputs, rig.defaults);
    std::unique_ptr<QWidget> section(control.makeConfigurationSection(nullptr));
    auto* push = section->findChild<QCheckBox*>("feedbackPushAutomatically");
    ASSERT_NE(push, nullptr);
    EXPECT_TRUE(push->isEnabled());
    EXPECT_FALSE(push->isChecked());

    push->click();
    EXPECT_TRUE(control.state().pushAutomatically);
    EXPECT_EQ(rig.metadata.load().pullRequestAutomation.size(), 1u) << "the click was stored";
    EXPECT_EQ(rig.generation(), 1);

    // Another view turns it off: the box follows the stored record.
    auto service = rig.service();
    // This write goes past the control and does not move the counter, so the box cannot know of it
    // until the next line does so, taking the counter from 1 to 2.
    service.updateFeedback(control.state(), [](PullRequestAutomation& r) { r.pushAutomatically = false; });
    UtilityTabTarget::pullRequestCacheChanged(*rig.store);
    ASSERT_TRUE(processEventsUntil([&] { return !push->isChecked(); }));

    // A refused write shows why and snaps back to what is stored.
    breakStore(rig);
    // The click checks the box before the write is tried. As the write fails, the counter stays at
    // 2 and the box has to return to the stored value, unchecked.
    push->click();
    EXPECT_FALSE(control.message().isEmpty());
    EXPECT_EQ(rig.generation(), 2);
    ASSERT_TRUE(processEventsUntil([&] { return !push->isChecked(); }));
}

// The settings must not change under a loop that is being started, so the test holds the start at
// the gate and watches the section lock and unlock.
TEST(FeedbackControlConfigurationTest, SettingsAreLockedWhileALoopStarts) {
    FeedbackControlRig rig;
    rig.startGate = std::make_shared<Gate>();
    FeedbackControl control(rig.operations(), rig.inputs(), rig.defaults);
    std::vector<FeedbackControl*> builtFor;
    std::unique_ptr<QWidget> section(
        control.makeConfigurationSection([&](FeedbackControl& c, QWidget* parent) {
            // Records the control handed to the builder, so the check below catches both a second
            // build and a wrong control.
            builtFor.push_back(&c);
            auto* sources = new QLabel(QStringLiteral("sources"), parent);
            sources->setObjectName(QStringLiteral("sources"));
            return sources;
        }));
    EXPECT_EQ(builtFor, std::vector<FeedbackControl*>{&control}) << "built once, for this control";
    auto* settings = section->findChild<QWidget*>("feedbackSettings");
    auto* layout = settings->layout();
    EXPECT_EQ(layout->itemAt(0)->widget()->objectName(), "sources") << "sources come first";
    EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget()->objectName(), "feedbackFindings")
        << "the findings come last";

    bool done = false;
    // The lambda captures nothing and takes pointers, because parameters are copied into the
    // coroutine's frame while captures would die with the temporary lambda at the end of this
    // statement.
    auto starting = [](FeedbackControl* c, bool* finished) -> QCoro::Task<> {
        auto loop = c->startLoop();
        co_await loop;
        *finished = true;
    }(&control, &done);
    ASSERT_TRUE(processEventsUntil([&] { return rig.starts == 1; }));
    ASSERT_TRUE(processEventsUntil([&] { return !settings->isEnabled(); }));
    rig.startGate->release();
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    ASSERT_TRUE(processEventsUntil([&] { return settings->isEnabled(); }));
}

// A binding holds no value of its own: reads come from the stored record and writes go to it.
// Fields are bound either directly or by a getter with its setter.
TEST(FeedbackControlConfigurationTest, BindingsReadAndWriteOneFieldOfTheStoredRecord) {
    FeedbackControlRig rig;
    // Held by pointer so that the test can destroy the control while the bindings still exist.
    auto control = std::make_unique<FeedbackControl>(rig.operations(), rig.inputs(), rig.defaults);

    auto ci = control->binding(&PullRequestAutomation::autofixCI);
    auto rounds =
        control->binding(&PullRequestAutomation::localRoundLimit, &PullRequestAutomation::setLocalRoundLimit);
    auto bot = control->binding(&PullRequestAutomation::reviewBot, &PullRequestAutomation::setReviewBot);
    EXPECT_FALSE(ci.get());
    EXPECT_EQ(rounds.get(), 1) << "no local rounds record reads as one";
    EXPECT_EQ(bot.get(), ReviewBot::copilot);

    EXPECT_TRUE(ci.set(true));
    EXPECT_TRUE(rounds.set(3));
    EXPECT_TRUE(bot.set(ReviewBot::codeRabbit));
    EXPECT_EQ(rig.generation(), 3) << "each write moves the counter";
    auto service = rig.service();
    // Reads through a separate service, so the values come from the store and not from anything
    // the control remembers.
    const auto stored =
        service.currentFeedback(service.feedbackState(rig.repository, rig.worktree, std::nullopt));
    EXPECT_TRUE(stored.autofixCI);
    EXPECT_EQ(stored.localRoundLimit(), 3);
    EXPECT_EQ(stored.preferredReviewBot, ReviewBot::codeRabbit);

    // Another view's change is what the binding reads next.
    rig.changeLocalRecord([](PullRequestAutomation& r) { r.autofixCI = false; });
    EXPECT_FALSE(ci.get());

    control.reset();
    EXPECT_FALSE(ci.set(true)) << "a binding outlives its control harmlessly";
    EXPECT_FALSE(ci.get());
    // Three binding writes and one change from outside make 4; the write after the control was
    // gone added nothing.
    EXPECT_EQ(rig.generation(), 4);
}

} // namespace
} // namespace corvanta::testing
