// The feedback status line over the stored record, redrawn on the cache counter.

#include "FeedbackFeature/Status/FeedbackStatusView.h"
#include "FeedbackFeatureTests/FeedbackRig.h"

#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// FeedbackStatusView::line is called on a bare record, so these cases need neither a service nor a
// widget.
TEST(FeedbackStatusViewTest, LineOverRecordStates) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> change;
        std::optional<QString> line;
    };
    // std::nullopt stands for no line at all. A running loop gives "Running", followed by a detail
    // after the dot only in the automatic cases.
    const std::vector<Case> cases{
        {"a fresh record does not run", [](PullRequestAutomation&) {}, std::nullopt},
        {"a stopped loop with a pending text shows nothing",
         [](PullRequestAutomation& r) {
             // A pending text alone must not bring up the line once the loop has the result
             // stopped.
             r.pending = "Pushing";
             r.loopResult = FeedbackLoopResult::stopped;
         },
         std::nullopt},
        {"an outstanding attempt outside automatic mode",
         [](PullRequestAutomation& r) { r.attempt = AutofixAttempt{}; }, QString("Running")},
        {"a pushed commit awaiting confirmation", [](PullRequestAutomation& r) { r.pushedCommit = "abc"; },
         QString("Running")},
        {"a pushed commit of a stopped loop",
         [](PullRequestAutomation& r) {
             // The same pushed commit gives "Running" in the case before; only the loop result
             // differs here.
             r.pushedCommit = "abc";
             r.loopResult = FeedbackLoopResult::stopped;
         },
         std::nullopt},
        {"a requested push retry",
         [](PullRequestAutomation& r) {
             r.failedPush = FailedAutofixPush{};
             r.failedPush->retryRequested = true;
         },
         QString("Running")},
        {"automatic mode waits for the refresh", [](PullRequestAutomation& r) { r.isAutomatic = true; },
         QString("Running \u00B7 Waiting for the next feedback refresh")},
        {"a local collection in progress",
         [](PullRequestAutomation& r) {
             // Automatic mode alone would name the next refresh; a collection that is still
             // pending takes its place.
             r.isAutomatic = true;
             r.collection = LocalFeedbackCollection{};
             r.collection->isPending = true;
         },
         QString("Running \u00B7 Gathering local feedback")},
        {"the pending text wins",
         [](PullRequestAutomation& r) {
             // The case before plus a pending text, which shows the order: pending text, then
             // collection, then refresh. The markup has to come through unchanged.
             r.isAutomatic = true;
             r.collection = LocalFeedbackCollection{};
             r.collection->isPending = true;
             r.pending = "Waiting for <b>CI</b> on main";
         },
         QString("Running \u00B7 Waiting for <b>CI</b> on main")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so that the changes do not add up.
        PullRequestAutomation record("/r", 0, "local:/r");
        c.change(record);
        EXPECT_EQ(FeedbackStatusView::line(record), c.line);
    }
}

// One view lives through three states: no record, a running loop and a stopped one. Nothing
// redraws it by hand; the test only changes the stored record and lets events run.
TEST(FeedbackStatusViewTest, FollowsTheStoredRecordOnTheCounterAndTakesNoSpaceWhenIdle) {
    FeedbackRig rig;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* status =
        new FeedbackStatusView(rig.service(), rig.repository, rig.worktree, std::nullopt, rig.defaults);
    column->addWidget(status);
    window.resize(420, 200);
    window.show();
    // isHidden tells whether the widget itself was hidden, whatever the state of its window.
    EXPECT_TRUE(status->isHidden()) << "no stored record: nothing to show";
    EXPECT_EQ(status->text(), "");
    EXPECT_TRUE(rig.metadata.load().pullRequestAutomation.empty()) << "showing stores nothing";

    // Far too long for the window's 420 points, and without a space at which it could wrap.
    const std::string pending(300, 'x');
    rig.changeLocalRecord([&](PullRequestAutomation& r) {
        r.isAutomatic = true;
        r.pending = pending;
    });
    // The change reaches the view through the event loop, so the test has to wait; the checks
    // below mean nothing while the view is hidden.
    ASSERT_TRUE(processEventsUntil([&] { return !status->isHidden(); }));
    EXPECT_EQ(status->text().toStdString(), "Running \u00B7 " + pending);
    auto* label = status->findChild<QLabel*>("feedbackStatus");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->text().contains('\n')) << "kept to one line";
    // The view's text keeps all 310 characters, 10 for "Running", the dot and its spaces and 300
    // for the pending text, while the label holds only what fits.
    EXPECT_LT(label->text().size(), status->text().size()) << "cut where it does not fit";
    EXPECT_EQ(label->toolTip(), status->text()) << "the whole line as hover help";
    // 8 above and 8 below make the 16.
    EXPECT_EQ(status->height(), label->height() + 16) << "8 points around the text";

    rig.changeLocalRecord([](PullRequestAutomation& r) { r.stopLoop(); });
    ASSERT_TRUE(processEventsUntil([&] { return status->isHidden(); }));
    EXPECT_EQ(status->text(), "");
}

} // namespace
} // namespace corvanta::testing
