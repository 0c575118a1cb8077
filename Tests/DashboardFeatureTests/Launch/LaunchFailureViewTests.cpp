/*
 * Checks how the view of a failed agent launch behaves on its two kinds of row: a placeholder,
 * where it offers dismiss and retry, and an existing worktree, where it offers retry alone. The
 * fixture seeds one model with the same failure under both row paths. A test builds a view over
 * that model, clicks its buttons and reads the outcome back from the model, not from the view. The
 * last test draws both kinds in light and dark.
 */
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Launch/LaunchFailureView.h"
#include "DashboardFeatureTests/Launch/LaunchRig.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

const LaunchDraft draft{"Add a dark mode toggle",
                        PromptSource::prompt,
                        AgentKind::claudeCode,
                        {},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt};
// Outside text as a failure may carry it: markup and an image source must show as typed.
const std::string message = "git worktree add failed: fatal: '<b>bold</b>' <img src=\"file:///etc/passwd\"> "
                            "is not a valid branch name\nsecond line of the message";

struct FailureView : ::testing::Test, testing::LaunchRig {
    Worktree placeholder{"app", app.path, "add_a_dark_mode", app.path + "/.pending/add_a_dark_mode-1", false};
    Worktree worktree{"app", app.path, "topic", topic, false};

    void SetUp() override {
        WorktreeItem row{placeholder};
        auto groups = model->groups();
        // `groups` is a copy, so the insert reaches the model only through setGroups below. The
        // position `begin() + 1` needs a group with at least one row.
        groups[0].items.insert(groups[0].items.begin() + 1, row);
        model->setGroups(groups);
        // Without these entries the dismiss test's check that the placeholder's failure is gone
        // would hold from the start.
        model->setLaunchFailures(
            {{placeholder.path, LaunchFailure{message, draft}}, {topic, LaunchFailure{message, draft}}});
    }
};

TEST_F(FailureView, APlaceholderOffersDismissAndRetryWithTheirHelp) {
    LaunchFailureView view(placeholder, LaunchFailure{message, draft}, model.get(), true);
    EXPECT_EQ(view.headingLabel()->text(), "The agent did not start");
    EXPECT_EQ(view.messageLabel()->text().toStdString(), message);
    // text() returns the raw string in every format, so the check above cannot tell markup from
    // plain text. QLabel's default, AutoText, would render this message as rich text.
    EXPECT_EQ(view.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view.messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    ASSERT_TRUE(view.dismissButton());
    EXPECT_EQ(view.dismissButton()->toolTip(), "Remove this row; nothing was created");
    EXPECT_EQ(view.retryButton()->text(), "Edit and retry");
    EXPECT_TRUE(view.retryButton()->isDefault());
    EXPECT_EQ(
        view.retryButton()->toolTip(),
        "Open the new session form as this launch was started: what was typed, its source and base branch");

    view.retryButton()->click();
    ASSERT_TRUE(model->launchRetry());
    EXPECT_EQ(model->launchRetry()->draft, draft);
    // An empty path marks a retry that belongs to no existing worktree; from a worktree's row the
    // path is filled in.
    EXPECT_FALSE(model->launchRetry()->worktreePath);
    EXPECT_TRUE(placeholders(app).empty());
}

TEST_F(FailureView, DismissRemovesThePlaceholderRow) {
    LaunchFailureView view(placeholder, LaunchFailure{message, draft}, model.get(), true);
    view.dismissButton()->click();
    EXPECT_TRUE(placeholders(app).empty());
    EXPECT_FALSE(model->launchFailures().contains(placeholder.path));
    EXPECT_FALSE(model->launchRetry());
}

TEST_F(FailureView, AnExistingWorktreeOffersOnlyRetryIntoTheFormBelow) {
    LaunchFailureView view(worktree, LaunchFailure{message, draft}, model.get(), false);
    EXPECT_FALSE(view.dismissButton());
    EXPECT_FALSE(view.retryButton()->isDefault());
    EXPECT_EQ(view.retryButton()->toolTip(), "Put what was typed and its source back in the form below");
    view.retryButton()->click();
    ASSERT_TRUE(model->launchRetry());
    EXPECT_EQ(model->launchRetry()->worktreePath, topic);
    EXPECT_FALSE(model->showsNewSession());
}

TEST_F(FailureView, AViewOutlivingItsModelDoesNothing) {
    LaunchFailureView view(placeholder, LaunchFailure{message, draft}, model.get(), true);
    // The view holds a plain pointer argument to a model that is now destroyed. There is nothing
    // left to compare, so the test passes when both clicks return.
    model.reset();
    view.retryButton()->click();
    view.dismissButton()->click();
}

TEST_F(FailureView, PicturesInLightAndDark) {
    struct Case {
        const char* name;
        bool placeholderRow;
        bool dark;
    };
    for (const auto& test : std::vector<Case>{{"launch-failure-placeholder-light", true, false},
                                              {"launch-failure-placeholder-dark", true, true},
                                              {"launch-failure-worktree-light", false, false},
                                              {"launch-failure-worktree-dark", false, true}}) {
        LaunchFailureView view(test.placeholderRow ? placeholder : worktree, LaunchFailure{message, draft},
                               model.get(), test.placeholderRow);
        view.setFontSettings(rig.defaults.get());
        if (test.dark)
            view.setPalette(testing::darkPalette());
        view.setAutoFillBackground(true);
        view.resize(520, view.sizeHint().height() + 16);
        auto red = view.messageLabel()->palette().color(QPalette::WindowText);
        // Red must be more than twice green, which a grey text colour cannot meet: 200 against 90
        // passes as 200 > 180, while 120 against 120 fails.
        EXPECT_GT(red.red(), red.green() * 2) << test.name;
        testing::snapshot(view, test.name);
    }
}

} // namespace
} // namespace corvanta
