// The feedback popover: its width and start help by mode, the loop button acting on the face clicked,
// the push retry, the review button and closing without stopping work.

#include "CorvantaData/Autofix/AutofixCoordinator.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "FeedbackFeature/Configuration/FeedbackSources.h"
#include "FeedbackFeature/Control/FeedbackPopover.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "FeedbackFeatureTests/FeedbackControlRig.h"
#include "TestSupport/ScriptedAutofixDriver.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Change = std::function<void(PullRequestAutomation&)>;

// Drives the feedback popover through its buttons and checks the widgets, the stored records and
// the calls that result. PopoverRig adds a pull request and its record to the shared rig, and
// Shown opens a popover over a control and waits until it has loaded and redrawn. Most tests write
// a record first, then open the popover, press something and process events until the redraw
// arrives. The later tests use attach instead, where the popover's lifetime follows the control,
// and there the order of destruction is what is being checked.
const std::string popoverURL = "https://github.com/acme/app/pull/7";
const std::string branch = "fix-login";
// The failed attempt and the scripted target both use this name, as they do the branch, so the
// automation finds the session the attempt belongs to.
const std::string sessionName = "corvanta--app--fix-login--claude";

PullRequestSummary popoverSummary() {
    PullRequestSummary made;
    made.number = 7;
    made.url = popoverURL;
    made.state = "OPEN";
    made.headBranch = branch;
    made.headCommit = "h1";
    return made;
}

// The base rig's inputs and record changes serve the local mode; this adds their counterparts for
// a pull request. Both the inputs and the record are made from popoverSummary, so a change made
// here is the one a control built from pullRequestInputs reads.
struct PopoverRig : FeedbackControlRig {
    FeedbackControlInputs pullRequestInputs() const {
        auto made = inputs();
        made.localOnly = false;
        made.summary = popoverSummary();
        return made;
    }
    // Changes the pull request's stored record; `tell` false leaves the views unaware, as between two
    // refreshes of the dashboard.
    void changePullRequestRecord(const Change& change, bool tell = true) {
        auto made = service();
        made.updateFeedback(made.feedbackState(repository, worktree, popoverSummary()), change);
        if (tell)
            UtilityTabTarget::pullRequestCacheChanged(*store);
    }
    // Loads the metadata anew on every call and returns a copy, so a value kept from before a
    // press does not follow later changes. The record must exist already, because at throws for an
    // unknown key.
    PullRequestAutomation stored() {
        return metadata.load().pullRequestAutomation.at(PullRequestAutomation::key(popoverURL));
    }
};

// A popover over a control, closing by telling the control.
struct Shown {
    // The control is declared first so that it is destroyed last, as the popover holds a reference
    // to it. The rig is passed in by reference and has to outlive both.
    std::unique_ptr<FeedbackControl> control;
    std::unique_ptr<FeedbackPopover> popover;

    Shown(PopoverRig& rig, FeedbackControlInputs inputs, FeedbackControlOperations operations = {}) {
        // An empty set of operations is recognised by its missing feedbackState, and the rig's own
        // are used in its place.
        control = std::make_unique<FeedbackControl>(operations.feedbackState ? std::move(operations)
                                                                             : rig.operations(),
                                                    std::move(inputs), rig.defaults);
        popover = std::make_unique<FeedbackPopover>(*control, rig.defaults, FeedbackPopover::Sections{},
                                                    [this] { control->setPresented(false); });
        control->setPresented(true);
        EXPECT_TRUE(processEventsUntil([&] { return !control->isLoading(); }));
        // The parts redraw after the control's change has been handled.
        EXPECT_TRUE(processEventsUntil(
            [&] { return popover->findChild<QWidget*>(QStringLiteral("feedbackActions"))->isEnabled(); }));
    }
    // Searched for on each call rather than kept, so a test reads the button that is there after a
    // redraw. The host must exist, since it is dereferenced; the result is null only if it holds
    // no such button.
    BusyButton* loopButton() const {
        return popover->findChild<QWidget*>(QStringLiteral("feedbackLoopActions"))->findChild<BusyButton*>();
    }
    // The tests read the start and stop help from this host, not from the button inside it.
    QWidget* loopHost() const { return popover->findChild<QWidget*>(QStringLiteral("feedbackLoopActions")); }
};

TEST(FeedbackPopoverTest, WidthAndStartHelpFollowTheMode) {
    struct Case {
        const char* name;
        bool localOnly;
        int width;
        QString help;
    };
    const std::vector<Case> cases{
        {"local only", true, 440, "Start loop: review and fix up to the chosen round limit"},
        {"with a pull request", false, 620,
         "Start loop: run local review rounds, then gather selected GitHub feedback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopoverRig rig;
        // Both records get a source, so whichever mode the case opens has something to start.
        // Without one the help would be the start reason and the button would be disabled.
        rig.changeLocalRecord([](PullRequestAutomation& r) { r.autofixLocalReviews = true; });
        rig.changePullRequestRecord([](PullRequestAutomation& r) { r.autofixLocalReviews = true; });
        Shown shown(rig, c.localOnly ? rig.inputs() : rig.pullRequestInputs());
        EXPECT_EQ(shown.popover->width(), c.width);
        ASSERT_TRUE(shown.loopButton());
        EXPECT_EQ(shown.loopHost()->toolTip(), c.help);
        EXPECT_TRUE(shown.loopButton()->isEnabled());
        EXPECT_EQ(shown.popover->statusLabel()->text(), "Not started");
    }
}

TEST(FeedbackPopoverTest, AStartReasonDisablesPlayButNeverStop) {
    PopoverRig rig;
    // No source has been switched on in the record, which is the reason the tooltip gives for
    // refusing a start.
    Shown shown(rig, rig.inputs());
    EXPECT_EQ(shown.loopHost()->toolTip(), "Select a feedback source to start a loop.");
    EXPECT_FALSE(shown.loopButton()->isEnabled());

    // Still no source is selected here, so the start reason continues to apply while the loop
    // runs. The button must become enabled all the same, or a running loop could not be stopped.
    rig.changeLocalRecord([](PullRequestAutomation& r) { r.isAutomatic = true; });
    ASSERT_TRUE(processEventsUntil([&] { return shown.loopButton()->accessibleName() == "Stop loop"; }));
    EXPECT_TRUE(shown.loopButton()->isEnabled()) << "whatever the start reason says";
    EXPECT_EQ(shown.loopHost()->toolTip(), "Stop loop; the agent\u2019s current turn continues");
    EXPECT_EQ(shown.popover->statusLabel()->text(), "Running");
}

// The press means what the button showed when it was pressed, not what the record says by then. In
// the second case the loop has finished but the face still says stop; treating the press as a
// plain toggle would start a new loop.
TEST(FeedbackPopoverTest, TheLoopButtonActsOnTheFaceClicked) {
    struct Case {
        const char* name;
        bool endsBeforeThePress;
        std::optional<FeedbackLoopResult> result;
    };
    const std::vector<Case> cases{
        {"stop pressed while the loop runs stops it", false, FeedbackLoopResult::stopped},
        {"stop pressed after the loop finished on its own starts nothing", true,
         FeedbackLoopResult::finished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopoverRig rig;
        rig.changePullRequestRecord([](PullRequestAutomation& r) {
            r.autofixLocalReviews = true;
            r.isAutomatic = true;
        });
        Shown shown(rig, rig.pullRequestInputs());
        ASSERT_EQ(shown.loopButton()->accessibleName(), "Stop loop");
        // The record changes without a notification, which leaves the old face on screen for the
        // press.
        if (c.endsBeforeThePress)
            rig.changePullRequestRecord(
                [](PullRequestAutomation& r) {
                    r.isAutomatic = false;
                    r.loopResult = FeedbackLoopResult::finished;
                },
                false);
        ASSERT_EQ(shown.loopButton()->accessibleName(), "Stop loop") << "the face drawn before the change";

        shown.loopButton()->tap();
        ASSERT_TRUE(processEventsUntil([&] { return shown.loopButton()->accessibleName() == "Start loop"; }));
        EXPECT_EQ(rig.starts, 0);
        const auto stored = rig.stored();
        EXPECT_FALSE(stored.isLoopRunning());
        // Tells the two cases apart: a real stop records stopped, while a late press must leave
        // the finished result as it was.
        EXPECT_EQ(stored.loopResult, c.result);
    }
}

// A record as a failed automatic push leaves it: the round's fix is committed but not on GitHub.
Change failedPush(std::string message) {
    // The message is captured by value because the returned change runs after this function's
    // parameter is gone.
    return [message](PullRequestAutomation& r) {
        AutofixAttempt attempt;
        attempt.id = "8F14E45F-CEEA-467A-9575-01A3BFA8E9C2";
        attempt.sources = {AutofixAttempt::Kind::reviews};
        attempt.head = "h1";
        attempt.remoteHead = "h1";
        attempt.branch = branch;
        attempt.worktreePath = "/work/acme/app-fix";
        attempt.sessionName = sessionName;
        attempt.paneID = "%3";
        attempt.pushClaimed = true;
        r.autofixReviews = true;
        r.pushAutomatically = true;
        r.loopResult = FeedbackLoopResult::failed;
        // The attempt began at h1 and the commit that could not be pushed is c2. The push test
        // scripts its head as c2 to match.
        r.failedPush = FailedAutofixPush::made(message, attempt, "c2");
    };
}

// Follows a retry from the button to the push itself. Pressing only marks the stored record; the
// push is made later by the coordinator, which also clears the failure.
TEST(FeedbackPopoverTest, PushRetryPressedTwicePushesOnce) {
    PopoverRig rig;
    Shown quiet(rig, rig.pullRequestInputs());
    EXPECT_TRUE(quiet.popover->pushFailure()->isHidden()) << "no failed push, no section";
    // Only the popover goes here; its control lives on until the end of the test.
    quiet.popover.reset();

    // The markup makes the format check meaningful: a label that detected rich text would show a
    // bold word and swallow the tags instead of showing the message as it came.
    const std::string error = "<b>rejected</b>\nhint: fetch first";
    rig.changePullRequestRecord(failedPush(error));
    Shown shown(rig, rig.pullRequestInputs());
    auto* section = shown.popover->pushFailure();
    ASSERT_FALSE(section->isHidden());
    EXPECT_FALSE(shown.popover->errorDetails()->isExpanded()) << "the details start folded";
    auto* details = shown.popover->findChild<QLabel*>(QStringLiteral("feedbackPushError"));
    EXPECT_EQ(details->text().toStdString(), error);
    EXPECT_EQ(details->textFormat(), Qt::PlainText);

    auto* push = shown.popover->pushButton();
    ASSERT_TRUE(push->isEnabled());
    // No events are processed between the two presses, so the second one cannot rely on a redraw
    // having disabled the button.
    push->tap();
    push->tap(); // before any redraw
    EXPECT_FALSE(push->isEnabled());
    // The request is in the stored record as soon as the press returns, before any events are
    // processed.
    ASSERT_TRUE(rig.stored().failedPush->retryRequested);
    ASSERT_TRUE(processEventsUntil([&] { return shown.popover->statusLabel()->text() == "Running"; }));
    EXPECT_FALSE(section->isHidden()) << "the section stays until the automation clears it";
    EXPECT_FALSE(push->isEnabled());

    // The automation's passes then push the fix once.
    ScriptedAutofixDriver fake;
    // Every answer is scripted to stay the same for all passes. The worktree path, branch, session
    // name and pane are those of the failed attempt, the session is idle, and the head is the
    // unpushed commit c2.
    auto github = popoverSummary();
    fake.script.summary.always(github);
    AutofixDriver::Target target;
    target.worktree.path = "/work/acme/app-fix";
    target.worktree.branch = branch;
    target.session.name = sessionName;
    target.session.paneID = "%3";
    target.session.activity = AgentActivity::idle;
    fake.script.target.always(target);
    fake.script.head.always("c2");
    fake.script.push.always("c2");
    AutofixCoordinator coordinator;
    // Two passes run over the same metadata, and between them they must push exactly once. A
    // request that survived its push would be at risk of being carried out again by a later pass.
    coordinator.refresh(rig.metadata, fake.driver());
    coordinator.refresh(rig.metadata, fake.driver());
    EXPECT_EQ(fake.calls("push").size(), 1u);
    EXPECT_FALSE(rig.stored().failedPush);
}

// The button runs either a review supplied by the screen or the control's own. The screen's needs
// no local source but is blocked by an outstanding attempt; the control's needs the local source
// switched on.
TEST(FeedbackPopoverTest, ReviewButtonFollowsTheScreenAndTheRecord) {
    struct Case {
        const char* name;
        bool screenReviews;
        Change change;
        bool enabled;
    };
    const Change sourceOn = [](PullRequestAutomation& r) { r.autofixLocalReviews = true; };
    const std::vector<Case> cases{
        {"the screen's review, nothing outstanding", true, [](PullRequestAutomation&) {}, true},
        {"the screen's review with a fix outstanding", true,
         [](PullRequestAutomation& r) { r.attempt = AutofixAttempt{}; }, false},
        {"the control's review with the local source off", false, [](PullRequestAutomation&) {}, false},
        {"the control's review with the local source on", false, sourceOn, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopoverRig rig;
        rig.changeLocalRecord(c.change);
        auto inputs = rig.inputs();
        // Supplying the callback is what selects the screen's review; left empty, the control's
        // own is used.
        if (c.screenReviews)
            inputs.onReview = [](AgentKind) {};
        Shown shown(rig, inputs);
        EXPECT_EQ(shown.popover->reviewButton()->isEnabled(), c.enabled);
        // The kind of button differs too: the control's review gets a BusyButton, the screen's a
        // button of another type, for which the cast gives null.
        EXPECT_EQ(qobject_cast<BusyButton*>(shown.popover->reviewButton()) != nullptr, !c.screenReviews);
    }
}

TEST(FeedbackPopoverTest, TheScreensReviewClosesThePopoverFirstWithTheChosenReviewer) {
    // With no reviewer in the record the callback must receive Claude Code; with one chosen it
    // must receive that one.
    for (const auto& reviewer : {std::optional<AgentKind>(), std::optional(AgentKind::codexCLI)}) {
        PopoverRig rig;
        rig.changeLocalRecord([&](PullRequestAutomation& r) { r.reviewer = reviewer; });
        auto inputs = rig.inputs();
        std::vector<std::pair<AgentKind, bool>> calls; // the reviewer, and whether the popover was shown
        // The callback is needed to build the inputs before there is a control, so it captures
        // this pointer by reference. It is filled in after Shown is built and before the click
        // that runs the callback.
        FeedbackControl* control = nullptr;
        inputs.onReview = [&](AgentKind agent) { calls.emplace_back(agent, control->isPresented()); };
        Shown shown(rig, inputs);
        control = shown.control.get();
        qobject_cast<QPushButton*>(shown.popover->reviewButton())->click();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, reviewer.value_or(AgentKind::claudeCode));
        EXPECT_FALSE(calls[0].second) << "the popover closed before the review";
    }
}

TEST(FeedbackPopoverTest, EscapeClosesThePopupWithoutCancellingARunningStart) {
    PopoverRig rig;
    rig.changeLocalRecord([](PullRequestAutomation& r) { r.autofixLocalReviews = true; });
    // The gate holds the start open, which gives the test time to close the popover while the
    // start is still running.
    rig.startGate = std::make_shared<Gate>();
    auto owned = std::make_unique<FeedbackControl>(rig.operations(), rig.inputs(), rig.defaults);
    auto& control = *owned;
    FeedbackPopover::attach(control, rig.defaults, {});
    // The test is not handed the popover that attach shows, so it looks for a visible one among
    // the application's windows. Null means that none is open.
    const auto openPopover = [] {
        for (auto* window : QApplication::topLevelWidgets())
            if (auto* popover = qobject_cast<FeedbackPopover*>(window); popover && popover->isVisible())
                return popover;
        return static_cast<FeedbackPopover*>(nullptr);
    };

    control.button()->click();
    // A QPointer turns null when its widget is destroyed, which is how the wait further down
    // notices the deletion.
    QPointer<FeedbackPopover> popover = openPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    ASSERT_TRUE(processEventsUntil([&] { return !control.isLoading(); }));
    // A plain pointer into the popover, so it may be used only up to the Escape press.
    auto* play =
        popover->findChild<QWidget*>(QStringLiteral("feedbackLoopActions"))->findChild<BusyButton*>();
    ASSERT_TRUE(processEventsUntil([&] { return play->isEnabled(); }));
    play->tap();
    ASSERT_TRUE(processEventsUntil([&] { return rig.starts == 1; }));
    // Read while the start is held at the gate, so the increase of one seen later comes from that
    // start finishing.
    const auto generation = rig.generation();

    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(control.isPresented());
    ASSERT_TRUE(processEventsUntil([&] {
        // Qt does not carry out deleteLater from a plain processEvents call, so the deferred
        // deletions are sent by hand. Without this the popover would never go and the wait would
        // fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !popover;
    }));
    EXPECT_TRUE(control.isStarting()) << "the start still runs";

    rig.startGate->release();
    ASSERT_TRUE(processEventsUntil([&] { return !control.isStarting(); }));
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.generation(), generation + 1) << "the start finished as usual";

    // The button toggles: this click opens the popover and the next one closes it.
    control.button()->click();
    EXPECT_TRUE(openPopover()) << "it opens again";
    control.button()->click();
    EXPECT_FALSE(control.isPresented());
    // The closed popover goes before the defaults it reads.
    owned.reset();
    // Finishes the deletion now, because the rig and its defaults are destroyed when the test
    // returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(FeedbackPopoverTest, TheStandardSectionsHoldTheSourcesThePushSwitchAndTheFindings) {
    struct Case {
        const char* name;
        bool localOnly;
        bool pushSwitch;
    };
    const Case cases[] = {{"with a pull request", false, true}, {"local only", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopoverRig rig;
        FeedbackControl control(rig.operations(), c.localOnly ? rig.inputs() : rig.pullRequestInputs(),
                                rig.defaults);
        // Declared after the control, so it is destroyed before it. The closing callback does
        // nothing, since nothing in this test closes the popover.
        FeedbackPopover popover(control, rig.defaults,
                                FeedbackPopover::standardSections(control, rig.defaults, {}), [] {});
        control.setPresented(true);
        ASSERT_TRUE(processEventsUntil([&] { return !control.isLoading(); }));
        // Exactly one, so the standard sections must not add a second set of sources.
        EXPECT_EQ(popover.findChildren<FeedbackSources*>().size(), 1);
        bool pushSwitch = false, findings = false;
        // The two parts are recognised by their button texts, and one match anywhere is enough.
        // The push switch belongs to the pull request mode alone, while the findings appear in
        // both.
        for (auto* button : popover.findChildren<QAbstractButton*>()) {
            pushSwitch |= button->text() == "Push fixes automatically";
            findings |= button->text().startsWith("Last local review");
        }
        EXPECT_EQ(pushSwitch, c.pushSwitch);
        EXPECT_TRUE(findings);
    }
}

TEST(FeedbackPopoverTest, AnOpenPopoverGoesWithItsControl) {
    PopoverRig rig;
    auto control = std::make_unique<FeedbackControl>(rig.operations(), rig.inputs(), rig.defaults);
    FeedbackPopover::attach(*control, rig.defaults, {});
    control->setPresented(true);
    // The pointer must not keep the popover alive or dangle, as the test watches it disappear.
    QPointer<FeedbackPopover> popover;
    for (auto* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<FeedbackPopover*>(window); found && found->isVisible())
            popover = found;
    ASSERT_TRUE(popover);

    control.reset();
    // The popover is hidden at once but deleted later: it still exists here, right after the
    // control is gone, and is destroyed only when the deferred deletions are sent below.
    EXPECT_FALSE(popover->isVisible()) << "nothing left to click on";
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !popover;
    }));
}

// A change queued just before the control goes (the screen closed under the open popover) reaches
// neither the popover's parts nor anything else that follows the control.
TEST(FeedbackPopoverTest, AChangeQueuedAsTheControlGoesIsNotDrawn) {
    PopoverRig rig;
    auto control = std::make_unique<FeedbackControl>(rig.operations(), rig.pullRequestInputs(), rig.defaults);
    FeedbackPopover::attach(*control, rig.defaults,
                            FeedbackPopover::standardSections(*control, rig.defaults, {}));
    // Stands for any other listener; it outlives the control, so its own destruction cannot be
    // what silences the callback.
    QObject follower;
    int redraws = 0;
    control->onChange(&follower, [&] { ++redraws; });
    control->setPresented(true);
    ASSERT_TRUE(processEventsUntil([&] { return !control->isLoading(); }));
    QPointer<FeedbackPopover> popover;
    for (auto* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<FeedbackPopover*>(window); found && found->isVisible())
            popover = found;
    ASSERT_TRUE(popover);
    ASSERT_EQ(popover->findChildren<FeedbackSources*>().size(), 1);
    // Shows that the follower really is called while the control lives. Otherwise a count of zero
    // at the end would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return redraws > 0; }));

    redraws = 0;
    // Closing queues a change, and the control is destroyed on the next line with no events
    // processed in between, so the change is still waiting when its sender goes.
    control->setPresented(false);
    control.reset();
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !popover;
    }));
    // Delivers whatever is still queued, so a late redraw would be counted before the final check
    // instead of being missed.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(redraws, 0);
}

} // namespace
} // namespace corvanta::testing
