/*
 * Checks that toggling a label on the selected pull request updates the chips at once, then asks
 * gh to add or remove it, and puts the old chips back if gh refuses. The chips decide the
 * direction: a label already among them is removed, another is appended. With nothing selected the
 * toggle returns false and has no effect.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

namespace corvanta::testing {
namespace {

using Names = std::vector<std::string>;

// The tab with pull request 7 selected, showing `labels`.
std::shared_ptr<PullRequestsModel> selecting(PullRequestsTabRig& rig, Names labels) {
    auto model = rig.tab();
    model->setSelected(listed(7));
    model->setSelectedLabels(std::move(labels));
    return model;
}

TEST(PullRequestsLabels, ATakenToggleChangesTheChipsAndSendsTheLabelAsOneWord) {
    struct Case {
        const char* name;
        Names before;
        std::string label;
        Names after;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases{
        {"a missing label is appended",
         {"bug", "ui"},
         "<b>urgent</b> --x",
         {"bug", "ui", "<b>urgent</b> --x"},
         {"pr", "edit", "7", "--add-label", "<b>urgent</b> --x"}},
        {"a set label is removed, every time it shows",
         {"ui", "bug", "ui"},
         "ui",
         {"bug"},
         {"pr", "edit", "7", "--remove-label", "ui"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PullRequestsTabRig rig;
        rig.gh.answer(test.words, "");
        auto model = selecting(rig, test.before);

        // A QCoro task runs at once up to its first suspension, so holding it here leaves a moment
        // to look at the chips while gh is still pending.
        auto toggling = model->toggleLabel(test.label);
        // The chips change before GitHub answers.
        EXPECT_EQ(model->selectedLabels(), test.after);
        EXPECT_TRUE(await(std::move(toggling)));
        EXPECT_EQ(model->selectedLabels(), test.after);
        // Spaces, markup and a leading "--x" inside the label must not break it into more words or
        // options.
        EXPECT_EQ(rig.ghRuns(), std::vector<std::vector<std::string>>{test.words});
        EXPECT_TRUE(rig.messages().empty());
    }
}

// The label "ui" is shown early and must go again after exit status 1, leaving "bug" alone.
TEST(PullRequestsLabels, ARefusedToggleRestoresTheChipsAndLogsOneLine) {
    PullRequestsTabRig rig;
    rig.gh.answer({"pr", "edit", "7", "--add-label", "ui"}, "", 1, "no permission to edit labels");
    auto model = selecting(rig, {"bug"});

    EXPECT_FALSE(await(model->toggleLabel("ui")));

    EXPECT_EQ(model->selectedLabels(), Names{"bug"});
    auto messages = rig.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with(rig.repository.name + ": `feature`: Changing labels on #7 failed: "))
        << messages[0];
    EXPECT_NE(messages[0].find("no permission to edit labels"), std::string::npos) << messages[0];
}

TEST(PullRequestsLabels, NothingSelectedAsksGitHubNothing) {
    PullRequestsTabRig rig;
    auto model = rig.tab();
    EXPECT_FALSE(await(model->toggleLabel("ui")));
    EXPECT_TRUE(rig.ghRuns().empty());
    EXPECT_TRUE(model->selectedLabels().empty());
    EXPECT_TRUE(rig.messages().empty());
}

} // namespace
} // namespace corvanta::testing
