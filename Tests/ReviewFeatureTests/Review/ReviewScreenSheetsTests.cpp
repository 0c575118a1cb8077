// The review screen's two sheets: window-modal over the screen, each following its flag both ways, the
// fix-prompt sheet taking the local-review sheet's place, and a worktree change closing the sheet.

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewPromptView.h"
#include "ReviewFeature/LocalReviews/LocalReviewView.h"
#include "ReviewFeature/Review/ReviewScreenSheets.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Every operation is a stub: no review is stored, run returns an empty one at once, and save and
// setResolved keep nothing. The sheet tests move the model's prompt and flags by hand, so no agent
// or git call is needed behind them.
LocalReviewModel::Operations noReview() {
    LocalReviewModel::Operations made;
    made.load = [] { return std::optional<LocalReview>(); };
    made.reviewer = [] { return AgentKind::codexCLI; };
    made.defaultInstructions = [] { return std::string("Review"); };
    made.run = [](const std::vector<DiffFile>&, const std::string&, AgentKind, const std::string&) {
        return LocalReview();
    };
    made.revision = [] { return std::string("rev"); };
    made.save = [](const LocalReview&) {};
    made.setResolved = [](const std::optional<std::string>&, const std::string&, bool) {
        return std::optional<LocalReview>();
    };
    return made;
}

// Members are built from top to bottom and destroyed from the bottom up. The rig's settings store
// has to exist before ObservableDefaults wraps it, and the sheets go before the screen and the two
// models they were bound to here.
struct SheetsWorld {
    ReviewRig rig;
    ObservableDefaults defaults{rig.defaults};
    // The directory need not exist, since no test in this file asks the model to reload.
    std::unique_ptr<ReviewModel> model = rig.model("/nonexistent/app");
    LocalReviewModel localReview{noReview()};
    QWidget screen;
    ReviewScreenSheets sheets{&screen, {&defaults, nullptr, {}, {&rig.defaults, {}}}};

    SheetsWorld() {
        screen.resize(600, 400);
        screen.show();
        sheets.bind(model.get(), &localReview);
    }
};

} // namespace

TEST(ReviewScreenSheetsTest, TheLocalReviewSheetIsWindowModalAndItsCloseWritesTheFlagBack) {
    SheetsWorld world;
    // The spy is attached before the first change, so entry 0 is the opening and entry 1 the
    // closing.
    QSignalSpy flags(&world.sheets, &ReviewScreenSheets::showsLocalReviewChanged);
    world.sheets.setShowsLocalReview(true);
    auto* sheet = world.sheets.localReviewSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &world.screen);
    // Asking again shows no second sheet.
    world.sheets.setShowsLocalReview(true);
    EXPECT_EQ(world.sheets.localReviewSheet(), sheet);

    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // Flag and sheet are read right after the click with no wait, so closing has to take effect
    // within the click itself.
    EXPECT_FALSE(world.sheets.showsLocalReview());
    EXPECT_EQ(world.sheets.localReviewSheet(), nullptr);
    // Exactly two also proves that the repeated setShowsLocalReview(true) above emitted nothing.
    ASSERT_EQ(flags.count(), 2);
    EXPECT_FALSE(flags.at(1).at(0).toBool());
    EXPECT_FALSE(world.localReview.showsPrompt()) << "closing runs nothing";
}

TEST(ReviewScreenSheetsTest, APreparedPromptTakesTheLocalReviewSheetsPlace) {
    SheetsWorld world;
    world.sheets.setShowsLocalReview(true);
    ASSERT_NE(world.sheets.localReviewSheet(), nullptr);

    // The text goes in before the flag, because the flag is what brings the prompt sheet up.
    world.localReview.setPrompt("Fix the findings\n");
    world.localReview.setShowsPrompt(true);
    // Both the flag and the sheet have to go; otherwise two window-modal sheets would lie over the
    // same screen.
    EXPECT_FALSE(world.sheets.showsLocalReview());
    EXPECT_EQ(world.sheets.localReviewSheet(), nullptr);
    auto* prompt = world.sheets.promptSheet();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);

    // Closing the prompt sheet turns the flag off and keeps the prompt.
    QTest::mouseClick(prompt->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(world.localReview.showsPrompt());
    EXPECT_EQ(world.localReview.prompt(), "Fix the findings\n");
    EXPECT_EQ(world.sheets.promptSheet(), nullptr);

    // The flag turned off elsewhere closes the sheet too.
    world.localReview.setShowsPrompt(true);
    // The sheet is fetched again because the earlier pointer belongs to the one that was closed.
    auto* again = world.sheets.promptSheet();
    ASSERT_NE(again, nullptr);
    world.localReview.setShowsPrompt(false);
    EXPECT_EQ(world.sheets.promptSheet(), nullptr);
}

TEST(ReviewScreenSheetsTest, AnotherWorktreeClosesTheSheetAndFollowsItsOwnPrompt) {
    SheetsWorld world;
    world.sheets.setShowsLocalReview(true);
    auto otherModel = world.rig.model("/nonexistent/other");
    LocalReviewModel otherReview{noReview()};
    // The prompt is prepared before the bind, so its change signals have already passed when the
    // sheets start to follow this model. The sheet can appear only if bind also reads the flag's
    // present value.
    otherReview.setPrompt("Other fix");
    otherReview.setShowsPrompt(true);

    world.sheets.bind(otherModel.get(), &otherReview);
    EXPECT_FALSE(world.sheets.showsLocalReview());
    EXPECT_EQ(world.sheets.localReviewSheet(), nullptr);
    ASSERT_NE(world.sheets.promptSheet(), nullptr) << "the new worktree's prepared prompt shows";

    // The old local review's flag no longer moves anything.
    world.localReview.setShowsPrompt(true);
    // A connection left over from the first bind would close the new worktree's prompt sheet on
    // this false.
    world.localReview.setShowsPrompt(false);
    EXPECT_NE(world.sheets.promptSheet(), nullptr);
}
