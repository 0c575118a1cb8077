// Pictures of the status line, the loop icon and the stage row, to look at, in both appearances.

#include "CorvantaUI/Status/FeedbackLoopIcon.h"
#include "FeedbackFeature/Status/FeedbackProgressView.h"
#include "FeedbackFeature/Status/FeedbackStatusView.h"
#include "FeedbackFeatureTests/FeedbackRig.h"
#include "FeedbackFeatureTests/PicturePanel.h"

#include <QHBoxLayout>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The feedback button's face: the loop icon and a title, as the control shows it.
QWidget* loopButtonFace(bool running) {
    // Made without a parent: PicturePanel::add puts it into the panel's layout, which makes it a
    // child of the panel, and the panel then deletes it.
    auto* face = new QWidget;
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new FeedbackLoopIcon(running);
    icon->setReducesMotion(true); // a still picture: the symbol upright
    row->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Feedback"));
    row->addWidget(title);
    // Takes the width left over, so the icon and the title stay side by side instead of spreading
    // over the panel.
    row->addStretch(1);
    return face;
}

// Each appearance gets its own rig, because the pass ends by stopping the loop and the next one
// has to start from a running record.
TEST(FeedbackStatusPictures, RunningAndIdle) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        FeedbackRig rig;
        // Stored before the view is made, so the picture need not wait for a change to reach the
        // view.
        rig.changeLocalRecord([](PullRequestAutomation& r) {
            r.isAutomatic = true;
            r.pending = "Waiting for the agent to finish before sending the review findings of round 2 of 3";
        });
        PicturePanel running(dark);
        running.add(loopButtonFace(true));
        auto* status = running.add(
            new FeedbackStatusView(rig.service(), rig.repository, rig.worktree, std::nullopt, rig.defaults));
        running.caption(QStringLiteral("Code review"));
        running.render(QStringLiteral("FeedbackStatusRunning"), dark);
        EXPECT_TRUE(status->isVisible());

        // Comes after the running picture and its check, since the first view reads the same
        // record and would lose its line too.
        rig.changeLocalRecord([](PullRequestAutomation& r) { r.stopLoop(); });
        PicturePanel idle(dark);
        idle.add(loopButtonFace(false));
        auto* quiet = idle.add(
            new FeedbackStatusView(rig.service(), rig.repository, rig.worktree, std::nullopt, rig.defaults));
        idle.caption(QStringLiteral("Code review"));
        idle.render(QStringLiteral("FeedbackStatusIdle"), dark);
        EXPECT_FALSE(quiet->isVisible());
        // Both panels hold the same button face and caption, so a difference in height can come
        // only from the status line.
        EXPECT_LT(idle.panel.height(), running.panel.height()) << "the idle line takes no space";
    }
}

TEST(FeedbackProgressPictures, LocalAndGitHub) {
    // Declared outside the loop, so it outlives the views that are given it.
    InMemoryUserDefaults defaults;
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        PullRequestAutomation local("/r", 0, "local:/w");
        local.isAutomatic = true;
        local.autofixLocalReviews = true;
        // Needs a value before the next two lines reach into it: one round started of at most two.
        local.localRounds = LocalAutofixRounds{};
        local.localRounds->limit = 2;
        local.localRounds->started = 1;
        PicturePanel localPanel(dark, 300);
        localPanel.add(new FeedbackProgressView(local, true, defaults));
        localPanel.render(QStringLiteral("FeedbackProgressLocal"), dark);

        PullRequestAutomation github("/r", 7, "https://github.com/a/b/pull/7");
        github.isAutomatic = true;
        github.autofixCI = true;
        github.pushAutomatically = true;
        github.pushedCommit = "abc";
        github.roundsStarted = 1;
        github.roundLimit = 3;
        PicturePanel wide(dark);
        wide.add(new FeedbackProgressView(github, false, defaults));
        wide.caption(QStringLiteral("The same row in a narrow popover:"));
        wide.render(QStringLiteral("FeedbackProgressGitHub"), dark);
        PicturePanel narrow(dark, 180);
        // The same record and flag as in the wide picture; the panel is 180 wide, which leaves 160
        // inside its margins.
        auto* wrapped = narrow.add(new FeedbackProgressView(github, false, defaults));
        narrow.render(QStringLiteral("FeedbackProgressGitHubNarrow"), dark);
        // Read after render, which settles the layout. With a stage label 16 high the row must be
        // higher than 32, which a single line of labels would not reach.
        EXPECT_GT(wrapped->height(), wrapped->stageLabels()[0]->height() * 2) << "the row wraps";
    }
}

} // namespace
} // namespace corvanta::testing
