// The feedback loop's stages: which are shown, which is current and which the user selected.

#include "CorvantaUITests/Support/TestApplication.h"
#include "FeedbackFeature/Status/FeedbackProgressView.h"

#include <QLabel>
#include <QLayout>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Stage = FeedbackProgressView::Stage;

// Both numbers are std::int64_t, so swapping them compiles: the started count comes first, then
// the limit, and rounds(2, 3, false) shows as "Local 2/3". Fields of LocalAutofixRounds not set
// here keep their defaults.
LocalAutofixRounds rounds(std::int64_t started, std::int64_t limit, bool complete) {
    LocalAutofixRounds made;
    made.started = started;
    made.limit = limit;
    made.isComplete = complete;
    return made;
}

// Compares the whole stage list per case, so the number of stages, their order, their label text
// and both flags must all match.
TEST(FeedbackProgressViewTest, StagesOverSourcesAndLoopState) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> change;
        bool localOnly;
        // The expected stages in order, each as its label, whether it is current, and whether it
        // is selected. The two flags are independent: a stage can be current without being
        // selected, and the other way round.
        std::vector<Stage> stages;
    };
    const std::vector<Case> cases{
        {"a new record: nothing current, local and GitHub not selected",
         [](PullRequestAutomation&) {},
         false,
         {{"Existing work", false, true},
          {"Local 0/1", false, false},
          {"Push", false, false},
          {"GitHub 0/1", false, false}}},
        {"local only: existing work and the local rounds",
         [](PullRequestAutomation& r) { r.localRounds = rounds(2, 3, false); },
         true,
         {{"Existing work", false, true}, {"Local 2/3", false, false}}},
        {"preparing existing work wins over outstanding local rounds",
         [](PullRequestAutomation& r) {
             r.isAutomatic = true;
             // The local rounds below stand at 0 of 2 and are selected, so they would be due. This
             // flag alone keeps "Existing work" current and leaves Local merely selected.
             r.preparingExistingWork = true;
             r.autofixLocalReviews = true;
             r.localRounds = rounds(0, 2, false);
         },
         false,
         {{"Existing work", true, true},
          {"Local 0/2", false, true},
          {"Push", false, false},
          {"GitHub 0/1", false, false}}},
        {"local rounds selected and not begun",
         [](PullRequestAutomation& r) {
             r.isAutomatic = true;
             r.preparingExistingWork = false;
             // No localRounds are set here, yet the label still reads 0/1 and the stage can be
             // current: a record without local rounds counts as none started of one.
             r.autofixLocalReviews = true;
         },
         false,
         {{"Existing work", false, true},
          {"Local 0/1", true, true},
          {"Push", false, false},
          {"GitHub 0/1", false, false}}},
        {"local rounds complete: GitHub is current",
         [](PullRequestAutomation& r) {
             r.isAutomatic = true;
             r.autofixLocalReviews = true;
             // The completion flag is set as well as 1 of 1 started. A round that has started is
             // not yet a finished one, and the current stage moves on to GitHub here with the flag
             // set.
             r.localRounds = rounds(1, 1, true);
             r.autofixCI = true;
             // The GitHub label takes its numbers from these two fields, giving 2/3, separately
             // from the local rounds that read 1/1.
             r.roundsStarted = 2;
             r.roundLimit = 3;
         },
         false,
         {{"Existing work", false, true},
          {"Local 1/1", false, true},
          {"Push", false, false},
          {"GitHub 2/3", true, true}}},
        {"local reviews not selected: GitHub is current, selected by the older CodeRabbit choice",
         [](PullRequestAutomation& r) {
             r.isAutomatic = true;
             // No CI or review flag is set, so this older field by itself has to make the GitHub
             // stage selected.
             r.codeRabbitEnabled = true;
         },
         false,
         {{"Existing work", false, true},
          {"Local 0/1", false, false},
          {"Push", false, false},
          {"GitHub 0/1", true, true}}},
        {"a pushed commit outside automatic mode: only Push is current",
         [](PullRequestAutomation& r) {
             // The pushed commit makes Push current, while pushAutomatically on the next line
             // makes it selected. With isAutomatic left unset, no other stage is current.
             r.pushedCommit = "abc";
             r.pushAutomatically = true;
             r.codeRabbitEnabled = false;
         },
         false,
         {{"Existing work", false, true},
          {"Local 0/1", false, false},
          {"Push", true, true},
          {"GitHub 0/1", false, false}}},
        {"a pushed commit in automatic mode: Push beside the current stage",
         [](PullRequestAutomation& r) {
             r.isAutomatic = true;
             // Two stages are current at once here. Push is current because of the commit but not
             // selected, since pushAutomatically is not set, and GitHub is current as the loop's
             // own stage.
             r.pushedCommit = "abc";
             r.autofixReviews = true;
         },
         false,
         {{"Existing work", false, true},
          {"Local 0/1", false, false},
          {"Push", true, false},
          {"GitHub 0/1", true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so no change carries over from the case before.
        PullRequestAutomation record("/r", 7, "https://github.com/a/b/pull/7");
        c.change(record);
        EXPECT_EQ(FeedbackProgressView::stages(record, c.localOnly), c.stages);
    }
}

TEST(FeedbackProgressViewTest, LabelsCarryTheirValuesAndTheRowItsHelp) {
    // Qt needs its application object before the first widget is constructed, so this comes ahead
    // of the view.
    application();
    InMemoryUserDefaults defaults;
    PullRequestAutomation record("/r", 7, "https://github.com/a/b/pull/7");
    record.isAutomatic = true;
    record.autofixCI = true;
    FeedbackProgressView view(record, false, defaults);
    const auto& labels = view.stageLabels();
    // Asserted rather than expected, because the lines below index up to 3 and would read past the
    // end of a shorter list.
    ASSERT_EQ(labels.size(), 4U);
    EXPECT_EQ(labels[1]->accessibleDescription(), "Not selected");
    EXPECT_EQ(labels[2]->accessibleDescription(), "Not selected");
    // GitHub is both selected and current, and only "Current stage" is announced. "Existing work",
    // selected but not current, has an empty description.
    EXPECT_EQ(labels[3]->accessibleDescription(), "Current stage");
    EXPECT_EQ(labels[0]->accessibleDescription(), "");
    EXPECT_GT(labels[3]->font().weight(), labels[0]->font().weight()) << "the current stage is semibold";
    EXPECT_NE(labels[3]->palette().color(QPalette::WindowText),
              labels[0]->palette().color(QPalette::WindowText));
    // The row's name joins label and description with a comma and the stages with semicolons. A
    // stage with an empty description, such as the first, adds no comma.
    EXPECT_EQ(view.accessibleName(),
              "Existing work; Local 0/1, Not selected; Push, Not selected; GitHub 0/1, "
              "Current stage");
    EXPECT_EQ(view.toolTip(),
              "Finish existing feedback and local changes first. Local review and commit rounds "
              "finish before pushing and the shared GitHub CI and review rounds");
    // The same record with local-only set: the two remote stages disappear although its CI source
    // is selected, and the help text changes with them.
    FeedbackProgressView local(record, true, defaults);
    EXPECT_EQ(local.stageLabels().size(), 2U);
    EXPECT_EQ(local.toolTip(),
              "Finish existing feedback and local changes first. Review and fix for the chosen "
              "number of rounds, then inspect the changes");
}

TEST(FeedbackProgressViewTest, ANarrowRowWraps) {
    application();
    InMemoryUserDefaults defaults;
    PullRequestAutomation record("/r", 7, "https://github.com/a/b/pull/7");
    FeedbackProgressView view(record, false, defaults);
    const int wide = view.layout()->sizeHint().width();
    // A layout without height-for-width reports -1 for every width, which would make the
    // comparison below meaningless.
    ASSERT_TRUE(view.layout()->hasHeightForWidth());
    // The preferred width plus a little slack holds all stages in one row; half of that width
    // cannot, so the height must grow.
    const int oneRow = view.layout()->heightForWidth(wide + 10);
    EXPECT_GT(view.layout()->heightForWidth(wide / 2), oneRow) << "the items continue on a further row";
}

} // namespace
} // namespace corvanta::testing
