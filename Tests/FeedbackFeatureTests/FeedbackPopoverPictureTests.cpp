// Pictures of the feedback popover: with a pull request, for a local worktree, and after a failed push.

#include "CorvantaUITests/Support/Snapshot.h"
#include "FeedbackFeature/Configuration/FeedbackSources.h"
#include "FeedbackFeature/Control/FeedbackPopover.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "FeedbackFeature/Widgets/LineLimitedLabel.h"
#include "FeedbackFeatureTests/FeedbackControlRig.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Kind = AutofixAttempt::Kind;
using Change = std::function<void(PullRequestAutomation&)>;

// Builds a feedback popover over a prepared record and fixed feedback counts, checks its texts and
// saves a light and a dark snapshot of it. Each test passes Picture a mode and a change to the
// record. The constructor stores that change, opens the control and waits until loading and the
// redraw are over, so a test can read the widgets straight away. Checks on the fold state and
// texts come before the render calls.
const std::string url = "https://github.com/acme/app/pull/7";

PullRequestSummary summary() {
    PullRequestSummary made;
    made.number = 7;
    made.url = url;
    made.state = "OPEN";
    made.headBranch = "fix-login";
    made.headCommit = "h1";
    AutofixCheck build;
    build.name = "build";
    build.status = "COMPLETED";
    build.conclusion = "FAILURE";
    // The name in the first list is the name of the check in the second, so the one failed check
    // is the build.
    made.autofixChecks = AutofixChecks{{"build"}, {build}};
    return made;
}

// Two threads, to agree with the count of 2 given for the local review below.
LocalReview review() {
    LocalReview made;
    for (const auto* id : {"F1", "F2"}) {
        ReviewThread thread;
        thread.id = id;
        made.threads.push_back(thread);
    }
    return made;
}

// Members are destroyed in reverse order: the popover goes before the control it refers to, and
// both go before the rig that owns the defaults. The closing callback captures this, so a Picture
// must stay where it was built.
struct Picture {
    FeedbackControlRig rig;
    std::unique_ptr<FeedbackControl> control;
    std::unique_ptr<FeedbackPopover> popover;

    Picture(bool localOnly, const Change& change) {
        auto inputs = rig.inputs();
        inputs.localOnly = localOnly;
        if (!localOnly)
            inputs.summary = summary();
        auto service = rig.service();
        // The record is chosen by the summary: with a pull request the change lands on that one's
        // record, and in local mode the summary is still unset. It is written before the control
        // exists, so the first load already sees it.
        service.updateFeedback(service.feedbackState(rig.repository, rig.worktree, inputs.summary), change);
        auto operations = rig.operations();
        // Replaces the rig's lookup with fixed answers, so the texts do not depend on a real
        // review or on GitHub.
        operations.availableFeedback = [](const PullRequestAutomation&) {
            FeedbackAvailability available;
            available.counts = {
                {Kind::localReview, 2}, {Kind::checks, 1}, {Kind::copilot, 1}, {Kind::codeRabbit, 2}};
            available.localReview = review();
            available.summary = summary();
            available.hasMatchingHead = true;
            return available;
        };
        control = std::make_unique<FeedbackControl>(std::move(operations), inputs, rig.defaults);
        popover = std::make_unique<FeedbackPopover>(*control, rig.defaults, FeedbackPopover::Sections{},
                                                    [this] { control->setPresented(false); });
        control->setPresented(true);
        EXPECT_TRUE(processEventsUntil([&] { return !control->isLoading(); }));
        // The parts redraw after the control's change has been handled.
        EXPECT_TRUE(processEventsUntil(
            [&] { return popover->findChild<QWidget*>(QStringLiteral("feedbackActions"))->isEnabled(); }));
    }

    FeedbackSources* sources() const { return popover->findChild<FeedbackSources*>(); }

    // Light, then dark as "<name>Dark".
    void render(const QString& name) {
        renderOnce(name);
        popover->setPalette(darkPalette());
        renderOnce(name + QStringLiteral("Dark"));
    }

    // The popover is measured again only once it is visible, and events run once more before the
    // snapshot is taken.
    QImage renderOnce(const QString& name) {
        popover->show();
        processEventsUntil([&] { return popover->isVisible(); });
        popover->remeasure();
        processEventsUntil([] { return true; });
        return snapshot(*popover, name);
    }
};

TEST(FeedbackPopoverPictureTest, GitHub) {
    Picture shown(false, [](PullRequestAutomation& r) {
        r.autofixLocalReviews = true;
        r.autofixCI = true;
        r.autofixCopilot = true;
        r.roundLimit = 2;
    });
    EXPECT_EQ(shown.sources()->status("Local AI")->fullText(), "2 findings");
    EXPECT_EQ(shown.sources()->status("Required CI")->fullText(), "1 failed job");
    // Copilot's 1 and CodeRabbit's 2 are added up under one source, which gives 3.
    EXPECT_EQ(shown.sources()->status("Automated reviews")->fullText(), "3 comments");
    // No count was supplied for this source, so its status stays empty rather than showing a zero.
    EXPECT_EQ(shown.sources()->status("Private reviewers")->fullText(), "");
    EXPECT_TRUE(shown.popover->pushFailure()->isHidden());
    shown.render(QStringLiteral("FeedbackPopoverGitHub"));
    EXPECT_TRUE(shown.sources()->isSideBySide()) << "the popover's width holds both groups";
}

TEST(FeedbackPopoverPictureTest, Local) {
    Picture shown(true, [](PullRequestAutomation& r) { r.autofixLocalReviews = true; });
    EXPECT_EQ(shown.popover->width(), FeedbackPopover::localOnlyWidth);
    EXPECT_FALSE(shown.sources()->githubGroup());
    shown.render(QStringLiteral("FeedbackPopoverLocal"));
}

TEST(FeedbackPopoverPictureTest, PushFailed) {
    Picture shown(false, [](PullRequestAutomation& r) {
        AutofixAttempt attempt;
        attempt.id = "A1";
        attempt.branch = "fix-login";
        r.autofixReviews = true;
        r.pushAutomatically = true;
        r.loopResult = FeedbackLoopResult::failed;
        r.failedPush = FailedAutofixPush::made(
            "! [rejected] fix-login -> fix-login (stale info)\nerror: failed to push some refs", attempt,
            "c2");
    });
    // isHidden is used because the popover has not been shown yet: isVisible would be false for
    // every child, whatever the section's own state.
    ASSERT_FALSE(shown.popover->pushFailure()->isHidden());
    // Unfolds the details first, so that both pictures include the error text.
    shown.popover->errorDetails()->click();
    EXPECT_TRUE(shown.popover->errorDetails()->isExpanded());
    EXPECT_EQ(shown.popover->statusLabel()->text(), "Failed");
    shown.render(QStringLiteral("FeedbackPopoverPushFailed"));
}

} // namespace
} // namespace corvanta::testing
